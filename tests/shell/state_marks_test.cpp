// What the camera look shows of the program's states: the first-start line
// until a picture has been opened in any run, the state mark for freeze,
// tracking and the lock, never in a copied picture; the title's name once;
// a locked overlay's handles and reset.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>

#include "FrameFixture.h"
#include "shell/Translation.h"

namespace {

using StateMarks = FrameFixture;

const char* const kFirstStart = "Ctrl+O で画像を開く・右クリックでメニュー・F1 でキー一覧";

// Shown on the view (the frame is on screen, so isHidden is what counts).
bool Shows(const QLabel* line) { return line != nullptr && !line->isHidden(); }

TEST_F(StateMarks, FirstStartLineShowsInTheCameraLookUntilAPictureIsOpenedInAnyRun) {
    const QLabel* line = frame->FirstStartLine();
    EXPECT_FALSE(Shows(line)) << "the framed window has its menus";
    frame->OnCommand(ID_CAMERA_LOOK);
    ASSERT_TRUE(frame->InCameraLook());
    ASSERT_TRUE(Shows(line));
    EXPECT_EQ(line->text(), U(kFirstStart));
    QApplication::processEvents();
    EXPECT_TRUE(view->rect().contains(line->geometry())) << "over the view, whatever its size";
    EXPECT_NEAR(line->geometry().center().x(), view->rect().center().x(), 1);

    OpenPicture();
    EXPECT_FALSE(Shows(line));
    // Closing the picture does not bring it back, nor does a later run.
    stage.m_imgPicture.Destroy();
    frame->OnCommand(ID_CAMERA_LOOK);
    frame->OnCommand(ID_CAMERA_LOOK);
    EXPECT_FALSE(Shows(line));
    const QString file = Path(QStringLiteral("settings.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "a picture opened before" : "none opened yet");
        QSettings settings(file, QSettings::IniFormat);
        if (!opened) settings.remove("start/pictureOpened");
        OverlayStage nextStage;
        CMainFrame next(nextStage, &dialogs, &codecs);
        next.LoadSettings(settings);
        next.show();
        next.OnCommand(ID_CAMERA_LOOK);
        EXPECT_EQ(Shows(next.FirstStartLine()), !opened);
    }

    Translation translation;
    ASSERT_TRUE(translation.Install(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", kFirstStart),
              QStringLiteral("Ctrl+O opens a picture \u00B7 right-click for the menu \u00B7 F1 lists the keys"));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", "追跡: 追従・見失いました"),
              QStringLiteral("Tracking: follow, paper lost"));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", "ロック中"), QStringLiteral("Locked"));
    EXPECT_FALSE(translation.Install(QLocale(QLocale::Japanese, QLocale::Japan)));
}

TEST_F(StateMarks, TheMarkShowsFreezeTrackingAndLockInTheCameraLookButNeverInAPicture) {
    frame->Camera().SetSource("test");
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.m_frames.IsNull(); }, 5000));
    ASSERT_TRUE(frame->InCameraLook());
    const QLabel* mark = frame->StateMark();
    EXPECT_FALSE(Shows(mark)) << "nothing to tell";

    struct Step {
        int command;
        const char* text;
    };
    const Step steps[] = {
        {ID_VIEW_FREEZE, "一時停止"},
        {ID_TRACKING_TOGGLE, "一時停止 · 追跡: 正確"},
        {ID_TRACKING_FOLLOW, "一時停止 · 追跡: 追従"},
        {ID_OVERLAY_LOCK, "一時停止 · 追跡: 追従 · ロック中"},
        {ID_TRACKING_TOGGLE, "一時停止 · ロック中"},
        {ID_VIEW_FREEZE, "ロック中"},
        {ID_OVERLAY_LOCK, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        frame->OnCommand(s.command);
        EXPECT_EQ(Shows(mark), *s.text != '\0');
        EXPECT_EQ(mark->text(), U(s.text));
        EXPECT_EQ(mark->geometry().bottomLeft(), QPoint(8, view->height() - 9))
            << "the bottom-left corner, away from the picture's texts and the recording's mark";
    }

    // The mark is over the view, not in its picture: a copy taken with a
    // longer mark is the same picture.
    frame->OnCommand(ID_VIEW_FREEZE);
    QApplication::processEvents();
    frame->OnCommand(ID_EDIT_COPY);
    const QImage shortMark = QGuiApplication::clipboard()->image();
    const QImage shortScreen = Screen();
    frame->OnCommand(ID_OVERLAY_LOCK);
    frame->OnCommand(ID_TRACKING_TOGGLE);
    QApplication::processEvents();
    frame->OnCommand(ID_EDIT_COPY);
    ASSERT_FALSE(shortMark.isNull());
    EXPECT_EQ(QGuiApplication::clipboard()->image(), shortMark);
    EXPECT_NE(Screen(), shortScreen) << "the screen does show the longer mark";

    // The framed window: no mark; the title carries the freeze, with the
    // program's name once and last, so the window system adds no second one.
    Key(Qt::Key_F11);
    ASSERT_FALSE(frame->InCameraLook());
    EXPECT_FALSE(Shows(mark));
    EXPECT_EQ(frame->windowTitle(), U("一時停止 - Mirasoku"));
}

// A notice goes above the mark rather than under it, and back to the corner
// without it.
TEST_F(StateMarks, ANoticeGoesAboveTheMark) {
    frame->OnCommand(ID_CAMERA_LOOK);
    frame->OnCommand(ID_OVERLAY_LOCK);
    const QLabel* mark = frame->StateMark();
    ASSERT_TRUE(Shows(mark));
    frame->OnTrackingBehind();  // a notice
    ASSERT_NE(frame->NoticeLine(), nullptr);
    EXPECT_FALSE(frame->NoticeLine()->geometry().intersects(mark->geometry()));
    EXPECT_LT(frame->NoticeLine()->y(), mark->y());
    frame->OnCommand(ID_OVERLAY_LOCK);
    ASSERT_FALSE(Shows(mark));
    EXPECT_EQ(frame->NoticeLine()->geometry().bottom(), view->height() - 9);
}

TEST_F(StateMarks, ALockedOverlayShowsNoHandlesAndRefusesTheResetSayingSo) {
    OpenPicture();
    QApplication::processEvents();
    ASSERT_TRUE(stage.m_bHandles) << "a fresh picture shows its handles";
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(stage.m_bHandles) << "locking takes them away";
    // Neither a click, a hover nor a command brings them back.
    Press(view, {50, 50});
    Release(view, {50, 50});
    Hover(view, {60, 60});
    view->PostShowHandles();
    QApplication::processEvents();
    EXPECT_FALSE(stage.m_bHandles);

    // Ctrl+R while locked: nothing moves, and the mark says why, also in the
    // framed window, for a moment.
    stage.m_fZoom = 2.0f;
    stage.m_nOverlayX = 30;
    const QLabel* mark = frame->StateMark();
    EXPECT_FALSE(Shows(mark));
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(stage.m_fZoom, 2.0f);
    EXPECT_EQ(stage.m_nOverlayX, 30);
    ASSERT_TRUE(Shows(mark));
    EXPECT_EQ(mark->text(), U("ロック中"));
    ASSERT_TRUE(frame->LockTriedTimer().isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Shows(mark); }, 10000)) << "gone with its timer";

    Key(Qt::Key_L, Qt::ControlModifier);
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    Press(view, {50, 50});
    Release(view, {50, 50});
    QApplication::processEvents();
    EXPECT_TRUE(stage.m_bHandles) << "unlocked, they come back";
}

}  // namespace
