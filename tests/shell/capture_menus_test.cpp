// The device and format menus: what they list, the default marked, and a
// choice restarting the camera through the camera command.
#include <gtest/gtest.h>

#include <QSettings>

#include "FrameFixture.h"
#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"
#include "capture/GstCapture.h"
#include "shell/CaptureMenus.h"
#include "support/CameraTestUtil.h"

namespace {

class CaptureChoice : public FrameFixture {
protected:
    // Opens the menu as a pop-up, reads its items (a checked one with "[x] ")
    // and chooses the one with this text, or closes it.
    QStringList ShowMenu(QMenu* menu, const QString& choose = QString()) {
        menu->popup(view->mapToGlobal(QPoint(10, 10)));
        QApplication::processEvents();
        QStringList seen;
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            seen << (a->isChecked() ? "[x] " : "") + a->text() + (a->isEnabled() ? "" : " -");
            if (a->text() == choose) pick = a;
        }
        if (pick) {
            menu->setActiveAction(pick);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
        QApplication::processEvents();
        return seen;
    }
    bool WaitForWidth(int w) {
        return QTest::qWaitFor([&] { return stage.m_frames.Current().GetWidth() == w; }, 5000);
    }
};

// A Motion-JPEG AVI of two 64x48 frames at 10 per second.
::testing::AssertionResult WriteClip(const std::string& clip) {
    GError* err = nullptr;
    GstElementPtr writer(gst_parse_launch(("videotestsrc num-buffers=2 ! video/x-raw,width=64,height=48,framerate=10/1 "
                                           "! jpegenc ! avimux ! filesink location=" +
                                           clip)
                                              .c_str(),
                                          &err));
    if (!writer) return ::testing::AssertionFailure() << (err ? err->message : "");
    gst_element_set_state(writer.get(), GST_STATE_PLAYING);
    GstPtr<GstBus> bus(gst_element_get_bus(writer.get()));
    GstMessagePtr end(gst_bus_timed_pop_filtered(bus.get(), 20 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(writer.get(), GST_STATE_NULL);
    if (!end || GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS) return ::testing::AssertionFailure() << "no clip";
    return ::testing::AssertionSuccess();
}

TEST_F(CaptureChoice, FormatsOfTheRunningSourceWithTheDefaultMarkedAndAChoiceRestarts) {
    frame->Camera().source = ElementSource([] {
        GstElement* pattern = gst_element_factory_make("videotestsrc", nullptr);
        g_object_set(pattern, "is-live", TRUE, nullptr);
        GstCapsPtr caps(
            gst_caps_from_string("video/x-raw,width=320,height=240,framerate=30/1; "
                                 "video/x-raw,width=640,height=480,framerate=30/1; "
                                 "video/x-raw,width=800,height=600,framerate=15/1"));
        return MakeFilteredSource(nullptr, pattern, caps.get());
    });
    Key(Qt::Key_F5);  // the camera key
    ASSERT_TRUE(WaitForWidth(640));

    QMenu* formats = frame->CaptureChoice().Formats();
    EXPECT_EQ(ShowMenu(formats), (QStringList{U("320x240, 30 fps, raw"), U("[x] 640x480, 30 fps, raw (既定)"),
                                              U("800x600, 15 fps, raw")}));
    ShowMenu(formats, U("320x240, 30 fps, raw"));
    ASSERT_TRUE(WaitForWidth(320));
    EXPECT_EQ(ShowMenu(formats), (QStringList{U("[x] 320x240, 30 fps, raw"), U("640x480, 30 fps, raw (既定)"),
                                              U("800x600, 15 fps, raw")}));
    ShowMenu(formats, U("800x600, 15 fps, raw"));
    ASSERT_TRUE(WaitForWidth(800));
    ShowMenu(formats, U("640x480, 30 fps, raw (既定)"));
    ASSERT_TRUE(WaitForWidth(640));
    EXPECT_FALSE(frame->Camera().format.has_value());
    EXPECT_TRUE(dialogs.boxes.empty());

    // Both menus are in the main menu and in the context menu.
    for (const char* text : {"カメラ選択(&D)", "形式(&F)"}) {
        frame->OnCommand(ID_CAMERA_LOOK);
        EXPECT_NE(MenuItem(U(text)), nullptr) << text;
        frame->OnCommand(ID_CAMERA_LOOK);
        EXPECT_TRUE(ContextMenu({20, 20}, QString()).contains(U(text))) << text;
    }
}

TEST_F(CaptureChoice, TheTestPatternListsItsOneFormatAndTheDevicesMenuWhatIsPluggedIn) {
    // Whatever is plugged in: the first device marked as the default and
    // checked while none was chosen and nothing runs, or one greyed item for none.
    const QStringList devices = ShowMenu(frame->CaptureChoice().Devices());
    ASSERT_FALSE(devices.isEmpty());
    if (devices[0] != U("なし -")) {
        EXPECT_TRUE(devices[0].startsWith(U("[x] ")) && devices[0].endsWith(U(" (既定)"))) << devices[0].toStdString();
    }

    frame->Camera().SetSource("test");
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(WaitForWidth(1280));
    EXPECT_EQ(ShowMenu(frame->CaptureChoice().Formats()), QStringList{U("[x] 1280x720, 30 fps, raw (既定)")});
}

// The devices menu offers the test pattern, the video files run lately and
// a video file to open, after whatever devices are plugged in, and checks
// what the camera runs from.
TEST_F(CaptureChoice, TheDevicesMenuOffersAndMarksTheTestPatternAndVideoFiles) {
    QMenu* devices = frame->CaptureChoice().Devices();
    auto checked = [&] { return ShowMenu(devices).filter(U("[x] ")); };
    auto others = [&] {  // the items after the devices' separator
        const QStringList all = ShowMenu(devices);
        return all.mid(all.indexOf(QString()) + 1);
    };
    EXPECT_EQ(others(), (QStringList{U("テストパターン"), U("動画ファイルを開く…")}));

    // Chosen in the menu, the test pattern starts.
    ShowMenu(devices, U("テストパターン"));
    ASSERT_TRUE(WaitForWidth(1280));
    EXPECT_EQ(checked(), QStringList{U("[x] テストパターン")});

    // A video file chosen in its dialog starts, and is offered from then on,
    // also in the next run.
    const std::string clip = Path(QStringLiteral("clip.avi")).toStdString();
    ASSERT_TRUE(WriteClip(clip));
    dialogs.answers.push_back(clip);
    ShowMenu(devices, U("動画ファイルを開く…"));
    ASSERT_TRUE(WaitForWidth(64));
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_TRUE(dialogs.requests.back().fileMustExist);
    EXPECT_NE(dialogs.requests.back().filter.find("*.avi"), std::string::npos);
    EXPECT_EQ(checked(), QStringList{U("[x] clip.avi")});
    EXPECT_EQ(others(), (QStringList{U("テストパターン"), U("[x] clip.avi"), U("動画ファイルを開く…")}));
    EXPECT_EQ(frame->CaptureChoice().RecentFiles(), QStringList{QString::fromStdString(clip)});
    {
        QSettings settings(Path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    {
        OverlayStage fresh;
        ScriptedDialogs freshDialogs;
        CMainFrame next(fresh, &freshDialogs, &codecs);
        QSettings settings(Path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        next.LoadSettings(settings);
        EXPECT_EQ(next.CaptureChoice().RecentFiles(), QStringList{QString::fromStdString(clip)});
    }

    // A start that fails leaves nothing running, and nothing marked as such.
    frame->Camera().SetSource(Path(QStringLiteral("missing.avi")).toStdString());
    frame->OnCommand(ID_CAMERA_START);
    EXPECT_FALSE(dialogs.boxes.empty());
    EXPECT_TRUE(checked().filter(U("clip.avi")).isEmpty());
}

TEST_F(CaptureChoice, AVideoFileKeepsLoopingOnTheProgramsEventLoop) {
    // Two frames at 10 per second, a pass of 0.2 s. The file is started again
    // from the pipeline's bus, which is watched on the main loop Qt runs: a
    // file played once would hand on its two frames and no more.
    const std::string clip = Path(QStringLiteral("clip.avi")).toStdString();
    ASSERT_TRUE(WriteClip(clip));

    frame->Camera().SetSource(clip);
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(WaitForWidth(64));
    ASSERT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage.m_frames.NewestSerial() >= 6; }, 20000))
        << "frames handed on: " << stage.m_frames.NewestSerial();
}

TEST(FormatLabels, SizeRateAndKind) {
    EXPECT_EQ(FormatLabel({"image/jpeg", 1920, 1080, 30, 1}), "1920x1080, 30 fps, MJPEG");
    EXPECT_EQ(FormatLabel({"video/x-raw", 640, 480, 30000, 1001}), "640x480, 29.97 fps, raw");
    EXPECT_EQ(FormatLabel({"video/x-dv", 720, 576, 25, 1}), "720x576, 25 fps, DV");
    EXPECT_TRUE(SameFormat({"video/x-raw", 640, 480, 60, 2}, {"video/x-raw", 640, 480, 30, 1}));
    EXPECT_FALSE(SameFormat({"image/jpeg", 640, 480, 30, 1}, {"video/x-raw", 640, 480, 30, 1}));
}

}  // namespace
