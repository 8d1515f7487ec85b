// Resuming where the last run left off: a second window, given the settings
// of the first, shows the same picture in the same shape with the same
// camera; a picture that is gone, changed or unreadable is named and left
// out; the question at the first end; the line over a locked overlay.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QSettings>

#include <functional>
#include <memory>

#include "FrameFixture.h"
#include "common/Log.h"
#include "shell/App.h"
#include "shell/CaptureMenus.h"
#include "shell/Translation.h"

namespace {

const char* const kQuestion =
    "次回の起動時に、前回の続きから始めますか?\n"
    "(画像とその位置・倍率・角度・不透明度・見え方、カメラを開き直します。オプションメニューでいつでも変えられます)";

// The halves picture with a white band over its top ten rows, which the
// white key takes out.
QImage BandedPicture() {
    QImage image = HalvesPicture();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(255, 255, 255));
    }
    return image;
}

QByteArray OverlayBytes(const OverlayStage& stage) {
    const CImage& o = stage.m_imgOverlay;
    return {reinterpret_cast<const char*>(o.GetStorage()), static_cast<qsizetype>(o.GetStorageSize())};
}

// The view as it shows the stage, without the handles and the lines over it.
QImage Shown(CMainFrame& frame, OverlayStage& stage) {
    stage.m_bHandles = false;
    CChildView* view = frame.View();
    view->ValueLineTimer().start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->ValueLine()->isVisible(); }));
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the events until the camera's start has its answer.
bool AwaitCameraAnswer(CMainFrame& frame, const std::function<void()>& start) {
    bool answered = false;
    const QMetaObject::Connection c = QObject::connect(&frame, &CMainFrame::cameraAnswered,
                                                       [&answered] { answered = true; });
    start();
    const bool ok = QTest::qWaitFor([&] { return answered; }, 60000);
    QObject::disconnect(c);
    return ok;
}

// Another run of the program: a window of the first one's size that reads
// the settings file and keeps it.
struct NextRun {
    explicit NextRun(const QString& file, QtCodecs& codecs) : frame(stage, &dialogs, &codecs) {
        frame.resize(640, 480);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QSettings settings(file, QSettings::IniFormat);
        frame.LoadSettings(settings);
        frame.KeepSettingsIn(file);
    }
    void ResumePicture() {
        frame.ResumePicture(false);
        QApplication::processEvents();
    }

    OverlayStage stage;
    ScriptedDialogs dialogs;
    CMainFrame frame;
};

class Resume : public FrameFixture {
protected:
    QString File() const { return Path("settings.ini"); }
    std::string WriteBanded(const QString& name = QStringLiteral("banded.png")) {
        const QString path = Path(name);
        EXPECT_TRUE(BandedPicture().save(path));
        return path.toStdString();
    }
    // A record written as the program writes one, for a picture just written.
    void WriteRecord(const std::string& path, const std::function<void(QSettings&)>& more = {}) {
        const std::optional<FileStamp> stamp = StampOf(path);
        ASSERT_TRUE(stamp.has_value());
        QSettings s(File(), QSettings::IniFormat);
        s.setValue("resume/on", true);
        s.setValue("resume/path", QString::fromStdString(path));
        s.setValue("resume/size", qlonglong{stamp->size});
        s.setValue("resume/modified", qlonglong{stamp->modified});
        s.setValue("resume/x", 30);
        s.setValue("resume/zoom", QStringLiteral("1.5"));
        if (more) more(s);
    }
};

TEST_F(Resume, ASecondWindowShowsTheSamePictureInTheSameShape) {
    frame->KeepSettingsIn(File());
    frame->OnCommand(ID_OPTIONS_RESUME);
    ASSERT_TRUE(frame->CommandAction(ID_OPTIONS_RESUME)->isChecked());
    dialogs.answers.push_back(WriteBanded());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    // A fit: the top-right corner, (86, 15) on the overlay, pulled in and down.
    Key(Qt::Key_P);
    Press(view, {86, 15});
    DragTo(view, {76, 35});
    Release(view, {76, 35});
    Key(Qt::Key_P);
    ASSERT_TRUE(stage.m_treatment.fit.active);
    // A look, a key, the picture turned over and a grid.
    Key(Qt::Key_L, Qt::ShiftModifier);
    frame->OnCommand(ID_KEY_WHITE);
    Key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    Key(Qt::Key_G);
    // Moved by a drag of the body, zoomed, turned, faded: the view's keys
    // last, which the settings follow as well.
    Press(view, {10, 50});
    DragTo(view, {70, 90});
    Release(view, {70, 90});
    ASSERT_TRUE(frame->WriteSettings());
    Key(Qt::Key_Plus);
    Key(Qt::Key_BracketLeft, Qt::ShiftModifier);
    Key(Qt::Key_PageUp);
    const OverlayShape shape = ShapeOf(stage);
    ASSERT_NE(shape.x, 0);
    ASSERT_NE(shape.zoom, 1.0f);
    ASSERT_NE(shape.angle, 0.0f);
    ASSERT_EQ(shape.alpha, 66);
    ASSERT_EQ(shape.treatment.look, PictureLookGrey);
    ASSERT_EQ(shape.treatment.key, OverlayKeyWhite);
    // The settings follow soon after the last change.
    ASSERT_TRUE(frame->SettingsTimer().isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->SettingsTimer().isActive(); }, 10000));
    const QImage first = Shown(*frame, stage);

    NextRun next(File(), codecs);
    next.ResumePicture();
    EXPECT_EQ(ShapeOf(next.stage), shape);
    EXPECT_EQ(OverlayBytes(next.stage), OverlayBytes(stage));
    EXPECT_EQ(Shown(next.frame, next.stage), first);
    EXPECT_TRUE(next.frame.CommandAction(ID_OPTIONS_RESUME)->isChecked());
    EXPECT_TRUE(next.frame.CommandAction(ID_KEY_WHITE)->isChecked());
    EXPECT_TRUE(next.frame.CommandAction(ID_PICTURE_GREY)->isChecked());
    EXPECT_TRUE(next.frame.CommandAction(ID_PICTURE_MIRROR)->isChecked());
    EXPECT_TRUE(next.dialogs.boxes.empty());
    EXPECT_EQ(next.frame.NoticeLine(), nullptr);
    // Resumed once: its picture is the one shown now.
    next.ResumePicture();
    EXPECT_EQ(ShapeOf(next.stage), shape);

    // With the option off, the next run starts afresh (with the key, a
    // choice remembered of its own) and the record goes.
    next.frame.OnCommand(ID_OPTIONS_RESUME);
    ASSERT_TRUE(next.frame.WriteSettings(true));
    EXPECT_FALSE(QSettings(File(), QSettings::IniFormat).contains("resume/path"));
    NextRun third(File(), codecs);
    third.ResumePicture();
    EXPECT_TRUE(third.stage.m_imgPicture.IsNull());
    OverlayShape fresh;
    fresh.treatment.key = OverlayKeyWhite;
    EXPECT_EQ(ShapeOf(third.stage), fresh);
}

// A large picture is decoded off this thread and built there: it comes in
// place where the shape says all the same.
TEST_F(Resume, ALargePictureComesInPlaceAtItsShape) {
    QImage big(2600, 1600, QImage::Format_RGB32);
    big.fill(qRgb(200, 40, 40));
    const QString path = Path(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(path));
    WriteRecord(path.toStdString(), [](QSettings& s) {
        s.setValue("resume/y", -40);
        s.setValue("resume/opacity", 200);
    });
    NextRun next(File(), codecs);
    next.ResumePicture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next.stage.m_imgOverlay.IsNull() && !next.frame.Busy(); }, 60000));
    OverlayShape expected;
    expected.x = 30;
    expected.y = -40;
    expected.zoom = 1.5f;
    expected.alpha = 200;
    EXPECT_EQ(ShapeOf(next.stage), expected);
    EXPECT_TRUE(next.dialogs.boxes.empty());
}

// A fit the picture does not take (a fold, which a drag is refused) is left
// out; the rest of the shape comes back.
TEST_F(Resume, AFitThePictureRefusesIsLeftOut) {
    WriteRecord(WriteBanded(), [](QSettings& s) {
        s.setValue("resume/fit", QStringList{"0", "0", "70", "70", "70", "0", "0", "70"});  // crossed
    });
    NextRun next(File(), codecs);
    next.ResumePicture();
    ASSERT_FALSE(next.stage.m_imgOverlay.IsNull());
    EXPECT_FALSE(next.stage.m_treatment.fit.active);
    EXPECT_EQ(next.stage.m_nOverlayX, 30);
    EXPECT_EQ(next.stage.m_fZoom, 1.5f);
    EXPECT_TRUE(next.dialogs.boxes.empty());
}

// Named in the notice line, nothing shown, no box, the overlay as at a fresh
// start, and no record kept of it any more.
TEST_F(Resume, APictureGoneChangedOrUnreadableIsNamedAndLeftOut) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil;  // after the record was made
        bool unreadable;                                 // its record made after it was spoilt
    };
    const Case cases[] = {
        {"gone.png", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, false},
        {"rewritten.png", [](const QString& p) { ASSERT_TRUE(HalvesPicture().save(p)); }, false},
        {"touched.png",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
         },
         false},
        {"text.png", [](const QString& p) { WriteBytes(p, "this is not a picture\n"); }, true},
        {"folder.png",
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QDir().mkpath(p));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        WriteBanded(QString::fromLatin1(c.name));
        if (c.unreadable) c.spoil(path);
        WriteRecord(path.toStdString());
        if (!c.unreadable) c.spoil(path);
        std::vector<std::string> lines;
        Log log([&](std::string_view line) { lines.emplace_back(line); });

        NextRun next(File(), codecs);
        next.stage.m_pLog = &log;
        next.ResumePicture();
        ASSERT_NE(next.frame.NoticeLine(), nullptr);
        EXPECT_EQ(next.frame.NoticeLine()->text(), U("前回の画像を開けません: ") + QString::fromLatin1(c.name));
        EXPECT_TRUE(next.dialogs.boxes.empty());
        EXPECT_TRUE(next.stage.m_imgPicture.IsNull());
        EXPECT_TRUE(next.stage.m_imgOverlay.IsNull());
        EXPECT_EQ(ShapeOf(next.stage), OverlayShape{});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("resume: " + path.toStdString()), std::string::npos) << lines[0];
        ASSERT_TRUE(next.frame.WriteSettings(true));
        const QSettings written(File(), QSettings::IniFormat);
        EXPECT_FALSE(written.contains("resume/path"));
        EXPECT_FALSE(written.contains("resume/x"));
        EXPECT_TRUE(written.value("resume/on").toBool());
        // The start goes on: a picture opens as ever.
        next.dialogs.answers.push_back(WritePicture());
        next.frame.OnCommand(ID_PICTURE_OPEN);
        QApplication::processEvents();
        EXPECT_EQ(next.stage.m_imgOverlay.GetWidth(), 100);
        next.stage.m_pLog = nullptr;
    }
}

// The values of the record are read as strictly as every other setting: a
// value not exactly as the program writes it is logged and read as a fresh
// overlay's; without the file's path, size and time there is no record.
TEST_F(Resume, OnlyExactValuesAreTaken) {
    struct Case {
        const char* key;
        const char* value;     // the key's text in the file
        const char* readBack;  // written back while the record waits; "" for absent
        bool logged;
    };
    const Case cases[] = {
        {"resume/zoom", "2.25", "2.25", false},
        {"resume/zoom", "0", "1", true},
        {"resume/zoom", "-2", "1", true},
        {"resume/zoom", "1e39", "1", true},  // more than a float holds
        {"resume/zoom", "\" 2\"", "1", true},
        {"resume/angle", "nan", "0", true},
        {"resume/angle", "-0.5", "-0.5", false},
        {"resume/x", "-12", "-12", false},
        {"resume/x", "+12", "0", true},
        {"resume/opacity", "256", "50", true},
        {"resume/look", "1", "1", false},
        {"resume/look", "3", "0", true},
        {"resume/mirrored", "true", "true", false},
        {"resume/grid", "1", "false", true},
        {"resume/fit", "0, 0, 70, 0, 70, 70, 0, 70", "0, 0, 70, 0, 70, 70, 0, 70", false},
        {"resume/fit", "0, 0, 70, 0, inf, 70, 0, 70", "", true},
        {"resume/size", "-1", "", true},  // no record at all
        {"resume/modified", "12.5", "", true},
    };
    const std::string picture = WriteBanded();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const int row = static_cast<int>(&c - cases);
        const QString in = Path(QStringLiteral("in%1.ini").arg(row));
        const QString out = Path(QStringLiteral("out%1.ini").arg(row));
        const std::optional<FileStamp> stamp = StampOf(picture);
        ASSERT_TRUE(stamp.has_value());
        const QString text = QStringLiteral("[resume]\non=true\npath=%1\nsize=%2\nmodified=%3\n%4=%5\n")
                                 .arg(QString::fromStdString(picture))
                                 .arg(stamp->size)
                                 .arg(stamp->modified)
                                 .arg(QString::fromLatin1(c.key).section(u'/', 1))
                                 .arg(QString::fromLatin1(c.value));
        WriteBytes(in, text.toUtf8());
        std::vector<std::string> lines;
        Log log([&](std::string_view line) { lines.emplace_back(line); });
        stage.m_pLog = &log;
        {
            QSettings settings(in, QSettings::IniFormat);
            frame->LoadSettings(settings);
        }
        {
            QSettings settings(out, QSettings::IniFormat);
            frame->SaveSettings(settings);
        }
        stage.m_pLog = nullptr;
        const QVariant v = QSettings(out, QSettings::IniFormat).value(c.key);
        EXPECT_EQ(v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString(),
                  QString::fromLatin1(c.readBack));
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_NE(lines[0].find(c.key), std::string::npos) << lines[0];
        }
    }
}

// Asked at the first end of a frame that keeps its settings, until the
// option has been chosen either way; the answer is the option.
TEST_F(Resume, TheFirstEndAsksOnceAndTheAnswerIsTheOption) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const QString file = Path(yes ? QStringLiteral("yes.ini") : QStringLiteral("no.ini"));
        {
            OverlayStage firstStage;
            ScriptedDialogs firstDialogs;
            CMainFrame first(firstStage, &firstDialogs, &codecs);
            first.show();
            first.KeepSettingsIn(file);
            firstDialogs.replies.push_back(yes);
            first.close();
            EXPECT_EQ(firstDialogs.boxes, std::vector<std::string>{std::string("question: ") + kQuestion});
            EXPECT_EQ(first.CommandAction(ID_OPTIONS_RESUME)->isChecked(), yes);
            ASSERT_TRUE(first.WriteSettings(true));
        }
        const QSettings written(file, QSettings::IniFormat);
        EXPECT_EQ(written.value("resume/on").toBool(), yes);
        EXPECT_TRUE(written.value("resume/decided").toBool());

        NextRun next(file, codecs);
        EXPECT_EQ(next.frame.CommandAction(ID_OPTIONS_RESUME)->isChecked(), yes);
        next.frame.close();
        EXPECT_TRUE(next.dialogs.boxes.empty());
    }
    // The option chosen in the menu before the first end: nothing to ask.
    frame->KeepSettingsIn(Path("chosen.ini"));
    frame->OnCommand(ID_OPTIONS_RESUME);
    frame->OnCommand(ID_OPTIONS_RESUME);
    frame->close();
    EXPECT_TRUE(dialogs.boxes.empty());
    // A frame that keeps no settings has nowhere to keep the answer.
    OverlayStage otherStage;
    ScriptedDialogs otherDialogs;
    CMainFrame other(otherStage, &otherDialogs, &codecs);
    other.show();
    other.close();
    EXPECT_TRUE(otherDialogs.boxes.empty());
}

// The camera the first run ended with starts again, and the picture comes
// once its start has its answer, in the camera look both runs showed it in.
TEST_F(Resume, TheLastCameraStartsAgainAndThePictureFollowsIt) {
    frame->KeepSettingsIn(File());
    frame->OnCommand(ID_OPTIONS_RESUME);
    ASSERT_TRUE(AwaitCameraAnswer(*frame, [&] { frame->PostStartCamera("test"); }));
    ASSERT_TRUE(frame->InCameraLook());
    dialogs.answers.push_back(WriteBanded());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_BracketRight);
    const OverlayShape shape = ShapeOf(stage);
    ASSERT_TRUE(frame->WriteSettings(true));
    EXPECT_EQ(QSettings(File(), QSettings::IniFormat).value("resume/camera").toString(), QStringLiteral("test"));
    frame.reset();

    NextRun next(File(), codecs);
    ASSERT_TRUE(AwaitCameraAnswer(next.frame, [&] {
        ASSERT_TRUE(next.frame.ResumeCamera());
        next.frame.ResumePicture(true);
    }));
    EXPECT_TRUE(next.frame.InCameraLook());
    EXPECT_EQ(next.frame.CaptureChoice().RunningSourceValue(), std::optional<std::string>("test"));
    EXPECT_TRUE(next.frame.CaptureChoice().ChosenSource().isEmpty());  // the menu's choice stays as it was
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next.stage.m_imgOverlay.IsNull(); }, 5000));
    EXPECT_EQ(ShapeOf(next.stage), shape);
    EXPECT_TRUE(next.dialogs.boxes.empty());
}

// The program's start resumes, unless its command line names a picture.
TEST(ResumeAtStart, ThePictureNamedOnTheCommandLineWins) {
    QTemporaryDir dir;
    const QString resumed = dir.filePath(QStringLiteral("resumed.png"));
    const QString named = dir.filePath(QStringLiteral("named.png"));
    ASSERT_TRUE(BandedPicture().save(resumed));
    ASSERT_TRUE(HalvesPicture().scaled(50, 50).save(named));
    const std::optional<FileStamp> stamp = StampOf(resumed.toStdString());
    ASSERT_TRUE(stamp.has_value());
    // The program's own settings, put back whatever happens.
    struct Restore {
        ~Restore() { QSettings(QStringLiteral("mirasoku"), QStringLiteral("mirasoku")).remove("resume"); }
    } restore;
    for (const bool nameOne : {false, true}) {
        SCOPED_TRACE(nameOne ? "--picture" : "none named");
        {
            QSettings s(QStringLiteral("mirasoku"), QStringLiteral("mirasoku"));
            s.setValue("resume/on", true);
            s.setValue("resume/decided", true);
            s.setValue("resume/path", resumed);
            s.setValue("resume/size", qlonglong{stamp->size});
            s.setValue("resume/modified", qlonglong{stamp->modified});
            s.setValue("resume/x", 25);
            s.setValue("resume/opacity", 255);
        }
        CBrimlaceApp app;
        QStringList args{QStringLiteral("mirasoku")};
        if (nameOne) args << QStringLiteral("--picture") << named;
        ASSERT_TRUE(app.InitInstance(args));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.m_stage.m_imgOverlay.IsNull(); }, 5000));
        QApplication::processEvents();
        EXPECT_EQ(app.m_stage.m_nOverlayX, nameOne ? 0 : 25);
        EXPECT_EQ(app.m_stage.m_byAlpha, nameOne ? 50 : 255);
        EXPECT_EQ(app.m_stage.m_imgPicture.GetWidth(), nameOne ? 50 : 71);
        app.ExitInstance();
    }
}

// A locked overlay says so beside the pointer while it is over the overlay.
TEST_F(Resume, ALockedOverlaySaysSoUnderThePointer) {
    OpenPicture();
    const QLabel* line = view->LockLine();
    Hover(view, {50, 30});
    EXPECT_FALSE(line->isVisible());
    Key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(view->IsLocked());
    struct Case {
        QPoint at;
        bool shown;
    };
    const Case cases[] = {
        {{50, 30}, true},     // the body
        {{3, 3}, true},       // a corner handle
        {{50, 50}, true},     // the centre box
        {{95, 60}, true},     // the body by its edge
        {{150, 150}, false},  // beside the overlay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        Hover(view, c.at);
        EXPECT_EQ(line->isVisible(), c.shown);
    }
    Hover(view, {50, 30});
    EXPECT_EQ(line->text(), U("ロック中"));
    EXPECT_EQ(line->pos(), QPoint(66, 46));
    EXPECT_TRUE(view->rect().contains(line->geometry()));
    // Leaving the view, or the lock let go, takes it away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(line->isVisible());
    Hover(view, {50, 30});
    ASSERT_TRUE(line->isVisible());
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(line->isVisible());
    Hover(view, {50, 30});
    EXPECT_FALSE(line->isVisible());
    // The remembered lock says so too.
    QSettings settings(Path("locked.ini"), QSettings::IniFormat);
    settings.setValue("overlay/locked", true);
    frame->LoadSettings(settings);
    Hover(view, {50, 31});
    EXPECT_TRUE(line->isVisible());
}

TEST(ResumeTexts, InEnglishUnlessTheLocaleIsJapanese) {
    Translation translation;
    ASSERT_TRUE(translation.Install(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", "前回の続きから(&R)"),
              QStringLiteral("&Resume where I left off"));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", "前回の画像を開けません: %1"),
              QStringLiteral("Cannot open the last picture again: %1"));
    EXPECT_EQ(QCoreApplication::translate("CChildView", "ロック中"), QStringLiteral("Locked"));
    EXPECT_EQ(QCoreApplication::translate("Messages", kQuestion),
              QStringLiteral("Start where you left off next time?\n(The picture with its place, zoom, angle, opacity "
                             "and looks, and the camera, are opened again. The Options menu changes this at any "
                             "time.)"));
    // The notice as a window shows it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    {
        QSettings s(file, QSettings::IniFormat);
        s.setValue("resume/on", true);
        s.setValue("resume/path", dir.filePath(QStringLiteral("gone.png")));
        s.setValue("resume/size", 10);
        s.setValue("resume/modified", 10);
    }
    QtCodecs codecs;
    NextRun next(file, codecs);
    next.ResumePicture();
    ASSERT_NE(next.frame.NoticeLine(), nullptr);
    EXPECT_EQ(next.frame.NoticeLine()->text(), QStringLiteral("Cannot open the last picture again: gone.png"));
    EXPECT_EQ(next.frame.View()->LockLine()->text(), QStringLiteral("Locked"));
    EXPECT_FALSE(translation.Install(QLocale(QLocale::Japanese, QLocale::Japan)));  // the texts as they are
    EXPECT_EQ(QCoreApplication::translate("CChildView", "ロック中"), U("ロック中"));
    EXPECT_EQ(QCoreApplication::translate("CMainFrame", "前回の画像を開けません: %1"), U("前回の画像を開けません: %1"));
}

}  // namespace
