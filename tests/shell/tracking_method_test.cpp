// The two tracking methods from the shell: the radio items and their keys, the
// --tracking option, and the title's notice when the exact method falls behind.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include "FrameFixture.h"
#include "shell/App.h"

namespace {

using TrackingMethods = FrameFixture;

// Drives the choice between exact and follow tracking through a live frame and through the built
// program, and reads the outcome from the stage, the menu's check marks, the title and the
// settings. The option tests go two ways: accepted values run an application object in this
// process, refused ones run the executable as a child, so that its exit code and standard error
// can be read. In the radio item and notice tests each step builds on the state the one before
// left, so their order matters.
constexpr auto kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

TEST_F(TrackingMethods, RadioItemsAfterTheTrackingItemChooseOneMethodByMenuOrKey) {
    QAction* exact = MenuItem(U("正確(&E)"));
    QAction* follow = MenuItem(U("追従(&F)"));
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(follow, nullptr);
    QStringList options;
    // The index 3 takes the fourth popup of the menu bar. Separators are not left out here and
    // would give empty texts, so the comparison also needs the three items to stand first and side
    // by side.
    for (const QAction* a : frame->menuWidget()->actions()[3]->menu()->actions()) options << a->text();
    EXPECT_EQ(options.mid(0, 3), (QStringList{U("追跡(&T)"), U("正確(&E)"), U("追従(&F)")}));
    EXPECT_EQ(exact->shortcut().toString(), QStringLiteral("Ctrl+Shift+E"));
    EXPECT_EQ(follow->shortcut().toString(), QStringLiteral("Ctrl+Shift+F"));
    ASSERT_NE(exact->actionGroup(), nullptr);
    EXPECT_EQ(exact->actionGroup(), follow->actionGroup());
    EXPECT_TRUE(exact->actionGroup()->isExclusive());

    // Exact is the default; each step leaves exactly the chosen item checked,
    // also when the chosen one is chosen again.
    struct Step {
        const char* what;
        std::function<void()> choose;
        int32_t method;
    };
    // Each step starts from the method the one before it left, so the two steps marked "again"
    // meet an item that is already checked; a plain toggle would uncheck it there. The last step
    // leaves follow, which the Ctrl+T checks below expect.
    const Step steps[] = {
        {"at start", [] {}, TrackingExact},
        {"Ctrl+Shift+F", [&] { Key(Qt::Key_F, kCtrlShift); }, TrackingFollow},
        {"follow item again", [&] { follow->trigger(); }, TrackingFollow},
        {"exact item", [&] { exact->trigger(); }, TrackingExact},
        {"Ctrl+Shift+E again", [&] { Key(Qt::Key_E, kCtrlShift); }, TrackingExact},
        {"Ctrl+Shift+F", [&] { Key(Qt::Key_F, kCtrlShift); }, TrackingFollow},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.choose();
        EXPECT_EQ(stage.m_tracking.method, step.method);
        EXPECT_EQ(exact->isChecked(), step.method == TrackingExact);
        EXPECT_EQ(follow->isChecked(), step.method == TrackingFollow);
    }

    // Ctrl+T switches tracking in the chosen method; a switch of method leaves
    // tracking on.
    OpenPicture();
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_EQ(stage.m_tracking.method, TrackingFollow);
    Key(Qt::Key_E, kCtrlShift);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_EQ(stage.m_tracking.method, TrackingExact);

    // Without the menu the keys still choose; the menu shows the choice again.
    Key(Qt::Key_F11);
    ASSERT_EQ(frame->menuWidget(), nullptr);
    Key(Qt::Key_F, kCtrlShift);
    EXPECT_EQ(stage.m_tracking.method, TrackingFollow);
    Key(Qt::Key_Escape);
    // Looked up again rather than through exact and follow, so the checks read the menu bar that
    // is there now.
    ASSERT_NE(MenuItem(U("追従(&F)")), nullptr);
    EXPECT_TRUE(MenuItem(U("追従(&F)"))->isChecked());
    EXPECT_FALSE(MenuItem(U("正確(&E)"))->isChecked());
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
}

// The camera look has no main menu: the context menu offers the two methods,
// checked as chosen, and choosing one there sets it.
TEST_F(TrackingMethods, ContextMenuOffersTheMethods) {
    frame->OnCommand(ID_CAMERA_LOOK);
    // The list holds the marks as the menu showed them before the choice of follow took effect, so
    // the default exact still carries the [x].
    const QStringList seen = ContextMenu({20, 20}, U("追従(&F)"));
    EXPECT_TRUE(seen.contains(U("[x] 正確(&E)")));
    EXPECT_TRUE(seen.contains(U("[ ] 追従(&F)")));
    QApplication::processEvents();
    EXPECT_EQ(stage.m_tracking.method, TrackingFollow);
}

// The notice in the framed window and in the camera look (true).
class BehindNotice : public FrameFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Ties four signs of the look to the parameter in both directions: a notice that brought back
    // the menu or the frame fails in the camera look, one that took them away fails in the framed
    // window.
    void ExpectLookKept() {
        const bool cameraLook = GetParam();
        EXPECT_EQ(frame->InCameraLook(), cameraLook);
        EXPECT_EQ(frame->windowFlags().testFlag(Qt::FramelessWindowHint), cameraLook);
        EXPECT_EQ(frame->menuWidget() == nullptr, cameraLook);
        EXPECT_EQ(frame->isMaximized(), cameraLook);
    }
};

TEST_P(BehindNotice, ShowsInTheTitleOnceARunAndGoesWhenItsTimeRunsOut) {
    if (GetParam()) frame->OnCommand(ID_CAMERA_LOOK);
    const QString title = frame->windowTitle();
    ASSERT_EQ(title, QStringLiteral("Mirasoku"));
    QTimer& timer = frame->NoticeTimer();

    emit view->trackingBehind();
    EXPECT_EQ(frame->windowTitle(), title);  // told from inside a paint: shown after it
    QApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), U("正確な追跡はこの映像に追いつけません。追従 (Ctrl+Shift+F) なら追いつけます"));
    ASSERT_NE(frame->NoticeLine(), nullptr);
    EXPECT_TRUE(frame->NoticeLine()->isVisible()) << "the camera look shows no title";
    EXPECT_EQ(frame->NoticeLine()->text(), frame->windowTitle());
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 8000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
    ExpectLookKept();

    // Restarting with 0 replaces the 8000 ms checked above, so the timeout comes on a next turn of
    // the event loop instead of after eight seconds.
    timer.start(0);  // its time runs out now
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }));
    EXPECT_EQ(frame->windowTitle(), title);
    EXPECT_EQ(frame->NoticeLine(), nullptr);
    ExpectLookKept();

    emit view->trackingBehind();
    QApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), title);
    EXPECT_FALSE(timer.isActive());
}

INSTANTIATE_TEST_SUITE_P(InEachLook, BehindNotice, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CameraLook" : "Framed"; });

// The program's own settings file, in the tests' configuration folder.
QSettings ProgramSettings() { return QSettings(QStringLiteral("mirasoku"), QStringLiteral("mirasoku")); }

TEST(TrackingOption, WinsOverTheRememberedMethodAndIsRememberedInTurn) {
    struct Case {
        const char* remembered;
        const char* option;  // null: not given
        int32_t method;
    };
    // The first two cases set the option against the remembered method, so ignoring the option
    // fails in both. The third remembers follow because exact is the default and would come out
    // right even if the settings were never read.
    const Case cases[] = {
        {"exact", "follow", TrackingFollow},
        {"follow", "exact", TrackingExact},
        {"follow", nullptr, TrackingFollow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remembered) + " " + (c.option ? c.option : "-"));
        // The temporary QSettings writes its value out when it is destroyed at the end of the
        // statement, so the application started next finds it.
        ProgramSettings().setValue("tracking/method", QString::fromLatin1(c.remembered));
        CBrimlaceApp app;
        QStringList args{QStringLiteral("mirasoku")};
        if (c.option) args << QStringLiteral("--tracking") << QString::fromLatin1(c.option);
        ASSERT_TRUE(app.InitInstance(args));
        EXPECT_EQ(app.m_stage.m_tracking.method, c.method);
        EXPECT_TRUE(app.m_pMainWnd->CommandAction(c.method == TrackingFollow ? ID_TRACKING_FOLLOW : ID_TRACKING_EXACT)
                        ->isChecked());
        app.ExitInstance();
        // Read only after ExitInstance. In the first case the settings began with exact and must
        // now hold follow.
        EXPECT_EQ(ProgramSettings().value("tracking/method").toString(),
                  c.method == TrackingFollow ? QStringLiteral("follow") : QStringLiteral("exact"));
    }
    ProgramSettings().remove("tracking/method");
}

TEST(TrackingOption, AnUnknownOrMissingMethodIsRefusedBeforeAnythingStarts) {
    struct Case {
        QStringList args;
        const char* said;  // on standard error
        bool namesTheMethods;
    };
    // "Follow" with a capital is refused, so the names are matched by case. An empty value after
    // the equals sign counts as an unknown method, while a value left out altogether is an error
    // of its own.
    const Case cases[] = {
        {{QStringLiteral("--tracking"), QStringLiteral("sideways")}, "'sideways'", true},
        {{QStringLiteral("--tracking"), QStringLiteral("Follow")}, "'Follow'", true},
        {{QStringLiteral("--tracking=")}, "''", true},
        {{QStringLiteral("--tracking")}, "--tracking", false},  // the parser's own message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // A new folder for each case, so a settings folder found at the end can only come from
        // this run.
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MIRASOKU_EXE), c.args);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // A crash could also give a code other than 0, so the normal exit is checked as well.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.exitCode(), 0);
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.said))) << err.toStdString();
        if (c.namesTheMethods) {
            EXPECT_TRUE(err.contains(QStringLiteral("'exact'")) && err.contains(QStringLiteral("'follow'")))
                << err.toStdString();
        }
        // Nothing started, so nothing was remembered.
        EXPECT_FALSE(QDir(config.filePath(QStringLiteral("mirasoku"))).exists());
    }
}

}  // namespace
