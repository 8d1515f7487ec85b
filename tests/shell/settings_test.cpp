// Settings written by one frame and read back by the next, through a settings
// file in a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QScreen>
#include <QStyle>

#include <functional>
#include <optional>

#include "FrameFixture.h"
#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"
#include "capture/OrientedRows.h"
#include "common/Log.h"
#include "shell/CaptureMenus.h"

namespace {

// Most tests here change a frame through keys and commands, save it to a QSettings file, and load
// that file into a second frame with its own stage and dialogs, or back into the same frame. What
// the loaded frame holds can then be checked against what was saved.
class Settings : public FrameFixture {
protected:
    QString File() const { return Path("settings.ini"); }
};

TEST_F(Settings, WrittenAndReadBackButTheOverlayStartsAfresh) {
    // Two different folders, so that the checks at the end can tell the remembered open folder
    // from the remembered save folder. Both must exist before the picture and the snapshot are
    // written into them.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("in") && QDir(m_dir.path()).mkpath("out"));
    // Open from one folder, save into another.
    dialogs.answers.push_back(WritePicture(U("in/a.png")));
    Key(Qt::Key_O, Qt::ControlModifier);
    dialogs.answers.push_back(Path("out/snap.bmp").toStdString());
    Key(Qt::Key_S, Qt::ControlModifier);
    // The snapshot is saved in the background, so its message box can only be checked once the
    // save has finished.
    ASSERT_TRUE(WaitForSaves(*frame));
    ASSERT_EQ(dialogs.boxes, std::vector<std::string>{"保存しました"});
    Key(Qt::Key_L, Qt::ControlModifier);
    MenuItem(U("左右反転(&M)"))->trigger();
    frame->CaptureChoice().SetChosenSource(QStringLiteral("/dev/video7"));
    // The rate is a pair of integers, 30000 over 1001, about 29.97 a second, so it can be stored
    // and compared without rounding.
    frame->Camera().format = OfferedFormat{"image/jpeg", 1280, 720, 30000, 1001};
    // This place lies wholly on the 800x800 test screen, so restoring it moves nothing and the
    // same rectangle comes back.
    frame->setGeometry(40, 50, 500, 420);
    Key(Qt::Key_PageUp);  // opacity, zoom and angle are not remembered
    Key(Qt::Key_Plus);
    Key(Qt::Key_G, Qt::ShiftModifier);     // the grid at an eighth, which is remembered; whether it shows is not
    frame->OnCommand(ID_LINE_ART_COLOUR);  // blue line art: the colour is remembered, the look not
    frame->OnCommand(ID_KEEP_PROPORTIONS);
    {
        // QSettings writes its pending changes at the latest when it is destroyed, so the block
        // ends before the file is opened again.
        QSettings settings(File(), QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    // The first frame goes before the second is built, and the second gets a new stage and new
    // dialogs, so the values checked below can only have come through the file.
    frame.reset();

    OverlayStage fresh;
    ScriptedDialogs freshDialogs;
    CMainFrame next(fresh, &freshDialogs, &codecs);
    next.show();
    QSettings settings(File(), QSettings::IniFormat);
    next.LoadSettings(settings);
    EXPECT_TRUE(next.View()->IsLocked());
    // The whole value is compared, not one bit: mirrored is set and flipped is not.
    EXPECT_EQ(fresh.m_grabCB.m_nOrientation.load(), uint32_t{FrameMirrored});
    EXPECT_TRUE(next.CommandAction(ID_CAMERA_MIRROR)->isChecked());
    EXPECT_FALSE(next.CommandAction(ID_CAMERA_FLIP)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_OVERLAY_LOCK)->isChecked());
    EXPECT_EQ(next.CaptureChoice().ChosenSource(), QStringLiteral("/dev/video7"));
    // An assertion that ends the test, because the next line dereferences the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(next.Camera().format.has_value());
    EXPECT_TRUE(SameFormat(*next.Camera().format, OfferedFormat{"image/jpeg", 1280, 720, 30000, 1001}));
    EXPECT_EQ(next.geometry(), QRect(40, 50, 500, 420));
    // The first frame's opacity and zoom were changed by keys before the save, so 50 and 1.0 show
    // that those changes did not travel through the file.
    EXPECT_EQ(fresh.m_byAlpha, 50);
    EXPECT_EQ(fresh.m_fZoom, 1.0f);
    EXPECT_EQ(fresh.m_treatment.gridDivisions, 8);
    EXPECT_FALSE(fresh.m_treatment.grid);
    EXPECT_EQ(fresh.m_treatment.lineArtColour, 1);
    EXPECT_TRUE(fresh.m_view.keepProportions);
    EXPECT_TRUE(next.CommandAction(ID_KEEP_PROPORTIONS)->isChecked());
    EXPECT_EQ(fresh.m_treatment.look, PictureLookColour);

    // The dialogs open where the last files were chosen.
    next.OnCommand(ID_PICTURE_OPEN);
    // No answers are queued for these two dialogs; only the recorded requests matter, in the order
    // of the commands: open first, then save.
    next.OnCommand(ID_SNAPSHOT_SAVE);
    ASSERT_EQ(freshDialogs.requests.size(), 2u);
    EXPECT_EQ(freshDialogs.requests[0].initialFolder, Path("in").toStdString());
    EXPECT_EQ(freshDialogs.requests[1].initialFolder, Path("out").toStdString());
}

TEST_F(Settings, TheRecordingsFormatPaceAndFolderAndTheOutputsOptionsAreRemembered) {
    // The starting choices are checked first, so that the commands below are known to change
    // something.
    EXPECT_TRUE(frame->CommandAction(ID_TIME_LAPSE_OFF)->isChecked());
    EXPECT_TRUE(frame->CommandAction(ID_RECORD_MP4)->isChecked());
    EXPECT_FALSE(frame->CommandAction(ID_SNAPSHOT_QUIET)->isChecked());  // saves ask by default
    frame->OnCommand(ID_TIME_LAPSE_5);
    frame->OnCommand(ID_RECORD_WEBM);
    frame->OnCommand(ID_SNAPSHOT_CLEAN);
    frame->OnCommand(ID_SNAPSHOT_QUIET);
    frame->OnCommand(ID_OUTPUT_VIEW_SIZE);
    // Folder choices have a queue of their own, apart from the file names in answers, and it is
    // filled before the command that asks.
    dialogs.folders.push_back(Path("videos").toStdString());
    frame->OnCommand(ID_RECORD_FOLDER);
    EXPECT_FALSE(frame->CommandAction(ID_TIME_LAPSE_OFF)->isChecked());
    EXPECT_TRUE(frame->CommandAction(ID_TIME_LAPSE_5)->isChecked());
    {
        QSettings settings(File(), QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    frame.reset();

    OverlayStage fresh;
    ScriptedDialogs freshDialogs;
    CMainFrame next(fresh, &freshDialogs, &codecs);
    QSettings settings(File(), QSettings::IniFormat);
    next.LoadSettings(settings);
    EXPECT_EQ(next.OutputChoice().timeLapseS, 5);
    EXPECT_EQ(next.OutputChoice().format, 1);
    EXPECT_EQ(next.OutputChoice().folder, Path("videos").toStdString());
    EXPECT_TRUE(next.OutputChoice().cleanSnapshot);
    EXPECT_TRUE(next.OutputChoice().viewSize);
    // Loading has to bring the menu into step as well as the stored choice, so the checked actions
    // are tested separately from the values above.
    EXPECT_TRUE(next.CommandAction(ID_TIME_LAPSE_5)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_RECORD_WEBM)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_SNAPSHOT_CLEAN)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_SNAPSHOT_QUIET)->isChecked());
    // The folder dialog opens where the recordings go.
    next.OnCommand(ID_RECORD_FOLDER);
    EXPECT_EQ(freshDialogs.folderRequests, std::vector<std::string>{Path("videos").toStdString()});
}

TEST_F(Settings, TrackingMethodIsRememberedAndAnythingElseGivesExact) {
    // This shortcut switches to follow, as the saved word shows. The value can be read before the
    // block ends because QSettings answers from memory.
    Key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    {
        QSettings settings(File(), QSettings::IniFormat);
        frame->SaveSettings(settings);
        EXPECT_EQ(settings.value("tracking/method").toString(), QStringLiteral("follow"));
    }
    // An unknown word and an empty one both have to fall back to exact.
    const std::pair<const char*, int32_t> cases[] = {
        {"follow", TrackingFollow}, {"exact", TrackingExact}, {"sideways", TrackingExact}, {"", TrackingExact}};
    for (const auto& [saved, method] : cases) {
        SCOPED_TRACE(saved);
        QSettings settings(File(), QSettings::IniFormat);
        settings.setValue("tracking/method", QString::fromLatin1(saved));
        // The stage starts each round on the method not expected, so a load that did nothing would
        // fail. For "sideways" it starts on follow and must end on exact.
        stage.m_tracking.method = method == TrackingExact ? TrackingFollow : TrackingExact;  // the other one
        frame->LoadSettings(settings);
        EXPECT_EQ(stage.m_tracking.method, method);
        EXPECT_EQ(MenuItem(U("追従(&F)"))->isChecked(), method == TrackingFollow);
        EXPECT_EQ(MenuItem(U("正確(&E)"))->isChecked(), method == TrackingExact);
    }
}

TEST_F(Settings, NothingRememberedGivesTheFreshStart) {
    // Set away from the default on purpose: loading must put absent settings back to their
    // defaults, not merely skip them.
    stage.m_tracking.method = TrackingFollow;
    // Nothing has written this file, and QSettings treats a missing file as an empty one.
    QSettings settings(Path("none.ini"), QSettings::IniFormat);
    frame->LoadSettings(settings);
    EXPECT_FALSE(view->IsLocked());
    EXPECT_EQ(stage.m_grabCB.m_nOrientation.load(), 0u);
    EXPECT_TRUE(frame->CaptureChoice().ChosenSource().isEmpty());
    EXPECT_FALSE(frame->Camera().format.has_value());
    EXPECT_EQ(stage.m_tracking.method, TrackingExact);
    EXPECT_FALSE(stage.m_view.keepProportions);
    frame->OnCommand(ID_PICTURE_OPEN);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].initialFolder.empty());
}

// What the frame took from a settings file is what it writes back.
TEST_F(Settings, OnlyExactValuesAreTakenAnythingElseIsLoggedAndReadAsAbsent) {
    struct Case {
        const char* file;      // the settings file's text
        const char* key;       // read back after a save
        // A missing key gives an invalid QVariant, whose string is empty, so absent and empty look
        // alike here.
        const char* readBack;  // "" for absent
        const char* logged;    // the key the log names, null for none
    };
    // The rows built on this share a good path and size, so only the corners decide whether the
    // fit is taken.
    const char* const kFit = "[fit]\npath=/p/a.png\nsize=120\n";
    const std::string fitCorners = std::string(kFit) + "corners=0, 0, 10, 0, 10, 10, 0, 10\n";
    // One bad number out of the eight drops the whole list, not just that number.
    const std::string fitNan = std::string(kFit) + "corners=0, 0, 10, 0, nan, 10, 0, 10\n";
    // The quotes are needed: QSettings strips the space after a comma from unquoted list items, so
    // only a quoted one reaches the frame with its space.
    const std::string fitSpace = std::string(kFit) + "corners=0, 0, 10, 0, \" 10\", 10, 0, 10\n";
    // Refused values read back as the default, which for grid/divisions is 4: "08" is not taken as
    // 8. Where the default equals the value meant, as with "-0" for colour, only the log shows the
    // refusal. In the last row the corners are good, but the bad size drops them too, and the log
    // names the size.
    const Case cases[] = {
        {"[camera]\nmirror=true\n", "camera/mirror", "true", nullptr},
        {"[camera]\nmirror=tr\n", "camera/mirror", "false", "camera/mirror"},
        {"[camera]\nflip=1\n", "camera/flip", "false", "camera/flip"},
        {"[overlay]\nlocked=TRUE\n", "overlay/locked", "false", "overlay/locked"},
        {"[view]\nemphasisedHandles=\"true, false\"\n", "view/emphasisedHandles", "false", "view/emphasisedHandles"},
        {"[grid]\ndivisions=16\n", "grid/divisions", "16", nullptr},
        {"[grid]\ndivisions=08\n", "grid/divisions", "4", "grid/divisions"},
        {"[grid]\ndivisions=5\n", "grid/divisions", "4", "grid/divisions"},
        {"[grid]\ndivisions=8.0\n", "grid/divisions", "4", "grid/divisions"},
        {"[lineart]\ncolour=2\n", "lineart/colour", "2", nullptr},
        {"[lineart]\ncolour=3\n", "lineart/colour", "3", nullptr},  // black
        {"[lineart]\ncolour=4\n", "lineart/colour", "0", "lineart/colour"},
        {"[lineart]\ncolour=-0\n", "lineart/colour", "0", "lineart/colour"},
        {"[lineart]\ncolour=+1\n", "lineart/colour", "0", "lineart/colour"},
        {"[tracking]\nmethod=Follow\n", "tracking/method", "exact", "tracking/method"},
        {"[camera]\nformat=image/jpeg, 1280, 720, 30000, 1001\n", "camera/format", "image/jpeg, 1280, 720, 30000, 1001",
         nullptr},
        {"[camera]\nformat=image/jpeg, 1280, 720, 30000, 0\n", "camera/format", "", "camera/format"},
        {"[camera]\nformat=image/jpeg, 1280, 720, 30000\n", "camera/format", "", "camera/format"},
        {"[camera]\nformat=image/jpeg, 1280x, 720, 30000, 1\n", "camera/format", "", "camera/format"},
        {"[folders]\nopen=/home/a\n", "folders/open", "/home/a", nullptr},
        {"[folders]\nopen=/home/a, /home/b\n", "folders/open", "", "folders/open"},
        {fitCorners.c_str(), "fit/corners", "0, 0, 10, 0, 10, 10, 0, 10", nullptr},
        {fitNan.c_str(), "fit/corners", "", "fit/corners"},
        {fitSpace.c_str(), "fit/corners", "", "fit/corners"},
        {"[fit]\npath=/p/a.png\nsize=-1\ncorners=0, 0, 10, 0, 10, 10, 0, 10\n", "fit/corners", "", "fit/size"},
    };
    std::vector<std::string> lines;
    Log log([&](std::string_view line) { lines.emplace_back(line); });
    stage.m_pLog = &log;
    // The loop variable has to be a reference: the row number below is its address less the start
    // of the array, which a copy would not give.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        // Files of their own: Qt keeps a file's settings while its size and
        // time stay the same, as they may from one row to the next.
        const int row = static_cast<int>(&c - cases);
        const QString in = Path(QStringLiteral("in%1.ini").arg(row));
        const QString out = Path(QStringLiteral("out%1.ini").arg(row));
        WriteBytes(in, c.file);
        {
            QSettings settings(in, QSettings::IniFormat);
            frame->LoadSettings(settings);
        }
        {
            QSettings settings(out, QSettings::IniFormat);
            frame->SaveSettings(settings);
        }
        // Read through a new QSettings after both blocks have closed, from the output file, so the
        // value is what the frame wrote and not the text of the input.
        const QVariant v = QSettings(out, QSettings::IniFormat).value(c.key);
        // QSettings splits values at unquoted commas into a string list, and a list of several
        // items gives an empty string from toString. It is therefore joined again with ", " to
        // compare with the row's text.
        EXPECT_EQ(v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString(),
                  QString::fromLatin1(c.readBack));
        // Exactly one line for a refused value, and none for the many keys that are simply absent
        // from the row's file.
        EXPECT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged && !lines.empty()) {
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
    }
    // The stage belongs to the fixture and outlives the local log, so its pointer is cleared
    // before the log goes.
    stage.m_pLog = nullptr;
}

// The offscreen screen's available area is 800x800 at (0, 0); the style's
// title bar is 24 pixels high.
TEST_F(Settings, APlaceIsRestoredWithTheWholeFrameOnTheScreen) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    // The offscreen platform's frame: two pixels on every side.
    ASSERT_EQ(frame->frameGeometry(), frame->geometry().adjusted(-2, -2, 2, 2));
    const QSize least = frame->minimumSize();
    // The rows use windows 500 wide; if the minimum were wider, their expected sizes would not
    // hold.
    ASSERT_LT(least.width(), 500);
    struct Case {
        QRect place;
        std::optional<QRect> restored;  // none: not taken
    };
    // Places are the window without its two-pixel frame, so the left edge may run from 2 to 798
    // less the width. For 500x420 the furthest corner is 298, 378, and the largest window is
    // 796x796. An oversized window is shrunk first, then moved: 900 wide becomes 796 at x 2.
    const Case cases[] = {
        {{40, 50, 500, 420}, QRect(40, 50, 500, 420)},       // on the screen, frame and all
        {{2, 2, 796, 796}, QRect(2, 2, 796, 796)},           // the frame touches every edge
        {{500, 100, 500, 420}, QRect(298, 100, 500, 420)},   // beyond the right edge
        {{100, 1, 500, 420}, QRect(100, 2, 500, 420)},       // the frame's top above the screen
        {{100, 0, 500, 420}, QRect(100, 2, 500, 420)},       // the title bar above the screen
        {{100, -100, 500, 420}, QRect(100, 2, 500, 420)},    // most of the window shown, not its title bar
        {{799, 799, 500, 420}, QRect(298, 378, 500, 420)},   // one pixel on the screen
        {{-5000, 9000, 500, 420}, QRect(2, 378, 500, 420)},  // on no screen
        {{100, 100, 900, 500}, QRect(2, 100, 796, 500)},     // wider than the screen
        {{100, 100, 1, 1}, QRect(QPoint(100, 100), least)},  // smaller than the window can be
        {{100, 100, 0, 0}, std::nullopt},                    // no size
        {{0, 0, 800, 800}, std::nullopt},                    // the camera look's
    };
    std::vector<std::string> lines;
    Log log([&](std::string_view line) { lines.emplace_back(line); });
    stage.m_pLog = &log;
    const QRect before = frame->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.place.x() << "," << c.place.y() << " " << c.place.width() << "x"
                                        << c.place.height());
        lines.clear();
        // Each row starts from the same place, so a geometry that is not taken can be recognised
        // by the frame staying there.
        frame->setGeometry(before);
        QApplication::processEvents();
        {
            QSettings settings(File(), QSettings::IniFormat);
            settings.setValue("window/geometry", c.place);
        }
        QSettings settings(File(), QSettings::IniFormat);
        frame->LoadSettings(settings);
        QApplication::processEvents();
        EXPECT_EQ(frame->geometry(), c.restored.value_or(before));
        EXPECT_TRUE(QRect(0, 0, 800, 800).contains(frame->frameGeometry()));
        EXPECT_EQ(lines.size(), c.restored ? 0u : 1u);
        frame->SaveSettings(settings);
        // The corrected place is saved, not the one read: after the 799, 799 row the file holds
        // 298, 378.
        EXPECT_EQ(settings.value("window/geometry").toRect(), frame->geometry()) << "saved back as it is";
    }
    stage.m_pLog = nullptr;
}

// The frame keeps its settings file up to date; a write that fails is told
// once, in the notice line and the title, naming the file.
TEST_F(Settings, AChangeIsWrittenSoonAndAFailedWriteIsToldOnce) {
    const QString file = Path("kept.conf");
    frame->KeepSettingsIn(file);
    Key(Qt::Key_M, Qt::ControlModifier);  // mirror
    // A change only starts the timer; the file appears when it runs out, hence the wait below.
    EXPECT_TRUE(frame->SettingsTimer().isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, 10000));
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("camera/mirror").toString(), QStringLiteral("true"));
    // A drag of the fit's corners ends with a release in the view.
    Press(view, {30, 30});
    Release(view, {30, 30});
    // The press and release are at the same point, so a release alone is enough to schedule a
    // write.
    EXPECT_TRUE(frame->SettingsTimer().isActive());

    const QByteArray kept("[camera]\nmirror=true\n");
    struct Case {
        const char* what;
        const char* file;
        std::function<void()> make;
    };
    // In the last row the parent of the settings file is itself a plain file, so the folder it
    // needs cannot be made.
    const Case cases[] = {
        {"a folder where the file should be", "dir.conf", [&] { ASSERT_TRUE(QDir().mkpath(Path("dir.conf"))); }},
        {"a read-only file", "ro.conf",
         [&] {
             WriteBytes(Path("ro.conf"), kept);
             ASSERT_TRUE(QFile::setPermissions(Path("ro.conf"), QFile::ReadOwner));
         }},
        {"a file where its folder should be", "file/mirasoku.conf", [&] { WriteBytes(Path("file"), "a file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own frame, since a failure is told once per frame and a shared one
        // would stay silent after the first row.
        OverlayStage otherStage;
        ScriptedDialogs otherDialogs;
        CMainFrame other(otherStage, &otherDialogs, &codecs);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        c.make();
        const QString failing = Path(c.file);
        other.KeepSettingsIn(failing);
        other.OnCommand(ID_OVERLAY_LOCK);
        // Writing directly gives the result at once, without waiting for the timer.
        EXPECT_FALSE(other.WriteSettings());
        ASSERT_NE(other.NoticeLine(), nullptr);
        EXPECT_EQ(other.NoticeLine()->text(), U("設定を保存できませんでした: ") + failing);
        EXPECT_EQ(other.windowTitle(), other.NoticeLine()->text());
        EXPECT_TRUE(otherDialogs.boxes.empty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Once a run: the next change fails as quietly.
        other.NoticeTimer().start(0);
        // With the timer restarted at zero, the notice goes as soon as the wait runs the event
        // loop. It must be gone before the second failure, or an old notice could be mistaken for
        // a new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.NoticeLine() == nullptr; }));
        other.OnCommand(ID_CAMERA_MIRROR);
        EXPECT_FALSE(other.WriteSettings());
        EXPECT_EQ(other.NoticeLine(), nullptr);
        EXPECT_EQ(other.windowTitle(), QStringLiteral("Mirasoku"));
    }
    // The failed writes must also have left the read-only file's contents as they were.
    QFile readOnly(Path("ro.conf"));
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_EQ(readOnly.readAll(), kept);
}

}  // namespace
