// What the camera command says, in the real message boxes, in English and in
// Japanese: one box for a --camera value that names nothing to open, the
// value under its message; GStreamer's reason under a translated heading for
// a file that is not a video; with no camera, a box that offers the test
// pattern and a video file, then the build failure's boxes when it is closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gst/gst.h>

#include "ShellTestUtil.h"
#include "capture/CameraCommand.h"
#include "support/CameraTestUtil.h"
#include "overlay/QtCodecs.h"
#include "shell/MainFrame.h"
#include "shell/Translation.h"
#include "view/ChildView.h"

namespace {

struct Box {
    QString caption, text;
};

bool HaveVideoDevice() {
    EnsureGstInit();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    const bool have = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return have;
}

class CameraMessages : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        english = GetParam();
        translation.Install(english ? QLocale(QLocale::English) : QLocale(QLocale::Japanese, QLocale::Japan));
        frame = std::make_unique<CMainFrame>(stage, nullptr, &codecs);  // the real message boxes
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // Answers every box that comes up, noting once what it said.
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            if (box != m_seen) boxes.push_back({box->windowTitle(), box->text()});
            m_seen = box;
            answer(box);
        });
        m_poll.start(10);
    }
    void TearDown() override {
        m_poll.stop();
        frame.reset();
    }
    // Runs what `start` posts to the start's answer, and the boxes it shows
    // (they come inside the handler that answers).
    void Run(const std::function<void()>& start) {
        boxes.clear();
        bool answered = false;
        const QMetaObject::Connection c = QObject::connect(frame.get(), &CMainFrame::cameraAnswered,
                                                           [&answered] { answered = true; });
        start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QObject::disconnect(c);
        ASSERT_TRUE(answered);
    }
    void PressF5() {
        QApplication::setActiveWindow(frame.get());
        QTest::keyClick(frame->View(), Qt::Key_F5);
    }
    QString T(const char* english, const char* japanese) const {
        return QString::fromUtf8(this->english ? english : japanese);
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    bool english = false;
    Translation translation;  // removed with the fixture
    OverlayStage stage;
    QtCodecs codecs;
    std::unique_ptr<CMainFrame> frame;
    std::vector<Box> boxes;
    std::function<void(QMessageBox*)> answer = [](QMessageBox* box) { box->accept(); };
    QTemporaryDir m_dir;
    QTimer m_poll;
    QPointer<QMessageBox> m_seen;  // null once that box is gone
};

TEST_P(CameraMessages, ATypedValueThatNamesNothingToOpenGivesOneBoxWithTheValue) {
    const QString missing = Path("no/such/clip.avi");
    const QString folder = m_dir.path();
    const QString notANumber = QStringLiteral("-1");
    const QString command = QStringLiteral("$(touch %1)").arg(Path("touched"));
    const struct Case {
        QString value, message;
    } cases[] = {
        {missing, T("No such file or device", "そのファイルまたはデバイスはありません")},
        {QStringLiteral("/dev/no-such-camera"), T("No such file or device", "そのファイルまたはデバイスはありません")},
        {folder, T("A folder cannot be used as the camera", "フォルダはカメラとして使えません")},
        {notANumber, T("Neither a device index nor a file", "デバイス番号でもファイルでもありません")},
        {QStringLiteral("camera"), T("Neither a device index nor a file", "デバイス番号でもファイルでもありません")},
        // Taken as a name, never run: a path inside, but no such file.
        {command, T("No such file or device", "そのファイルまたはデバイスはありません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        Run([&] { frame->PostStartCamera(c.value.toStdString()); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, T("Error", "エラー"));
        EXPECT_EQ(boxes[0].text, c.message + u'\n' + c.value);
        EXPECT_FALSE(frame->InCameraLook());
        EXPECT_TRUE(stage.m_frames.IsNull());
        // F5 tries the same value again and says the same.
        Run([&] { PressF5(); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message + u'\n' + c.value);
    }
    EXPECT_FALSE(QFile::exists(Path("touched")));
}

TEST_P(CameraMessages, AFileThatIsNotAVideoHasATranslatedHeadingAndGStreamersReason) {
    const QString text = Path("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video\n");
    file.close();
    Run([&] { frame->PostStartCamera(text.toStdString()); });
    ASSERT_EQ(boxes.size(), 2u);
    const QString heading = T("Cannot be played as a video", "動画として再生できません") + u'\n';
    EXPECT_EQ(boxes[0].caption, T("Error", "エラー"));
    EXPECT_TRUE(boxes[0].text.startsWith(heading)) << boxes[0].text.toStdString();
    EXPECT_GT(boxes[0].text.size(), heading.size()) << "no reason given";
    EXPECT_EQ(boxes[1].caption, QApplication::applicationDisplayName());
    EXPECT_EQ(boxes[1].text, T("Building the filter graph failed", "フィルタグラフの構築失敗"));
}

QString NoCameraText(bool english) {
    return QString::fromUtf8(english ? "No camera was found.\nConnect a camera and press F5 to try again, or choose "
                                       "the test pattern or a video file."
                                     : "カメラが見つかりません。\nカメラをつないで F5 で開き直すか、"
                                       "テストパターンか動画ファイルを選んでください。");
}

// Clicks the box's button of that text; false when it has none.
bool Click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() != text) continue;
        b->click();
        return true;
    }
    return false;
}

// Closed, the box that says what to do is followed by the build failure's
// boxes, as they were.
TEST_P(CameraMessages, F5WithNoCameraSaysWhatToDoThenGivesTheBuildFailuresBoxes) {
    if (HaveVideoDevice()) GTEST_SKIP() << "a camera is attached";
    std::vector<QStringList> buttons;
    answer = [&buttons](QMessageBox* box) {
        QStringList texts;
        for (QAbstractButton* b : box->buttons()) texts << b->text();
        buttons.push_back(texts);
        box->accept();
    };
    Run([&] { PressF5(); });
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, QApplication::applicationDisplayName());
    EXPECT_EQ(boxes[0].text, NoCameraText(english));
    EXPECT_TRUE(buttons[0].contains(T("Test Pattern", "テストパターン")));
    EXPECT_TRUE(buttons[0].contains(T("Open Video File…", "動画ファイルを開く…")));
    EXPECT_EQ(buttons[0].size(), 3);  // and Close
    EXPECT_EQ(boxes[1].caption, T("Error", "エラー"));
    EXPECT_EQ(boxes[1].text, T("No video capture device exists", "ビデオキャプチャデバイスが存在しません"));
    EXPECT_EQ(boxes[2].caption, T("Error", "エラー"));
    EXPECT_EQ(boxes[2].text, T("The camera device cannot be set up", "カメラデバイスが設定できません"));
    EXPECT_EQ(boxes[3].caption, QApplication::applicationDisplayName());
    EXPECT_EQ(boxes[3].text, T("Building the filter graph failed", "フィルタグラフの構築失敗"));
    EXPECT_FALSE(frame->InCameraLook());
}

// The test pattern taken in the box runs at once, and F5 runs it again. (A
// video file chosen instead is the camera command's test.)
TEST_P(CameraMessages, F5WithNoCameraRunsTheTestPatternTakenInTheBox) {
    if (HaveVideoDevice()) GTEST_SKIP() << "a camera is attached";
    const QString testPattern = T("Test Pattern", "テストパターン");
    answer = [&testPattern](QMessageBox* box) {
        if (!Click(box, testPattern)) box->accept();
    };
    Run([&] { PressF5(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, NoCameraText(english));
    EXPECT_TRUE(frame->InCameraLook());
    EXPECT_EQ(stage.m_frames.Width(), 1280);
    Run([&] { PressF5(); });
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(stage.m_frames.Width(), 1280);
}

// Ctrl+Q in a box quits as it does in the window; the boxes that would have
// followed it are not shown.
TEST_P(CameraMessages, CtrlQInABoxQuits) {
    const QString text = Path("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video\n");
    file.close();
    answer = [](QMessageBox* box) {
        QApplication::setActiveWindow(box);
        QTest::keyClick(box, Qt::Key_Q, Qt::ControlModifier);
    };
    frame->PostStartCamera(text.toStdString());
    QTimer guard;  // ends the loop only if Ctrl+Q did nothing
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(boxes.size(), 1u);
}

// A remembered source that is gone is named, as a typed one is, not taken
// for a missing camera.
TEST_P(CameraMessages, ARememberedSourceThatIsGoneIsNamedInOneBox) {
    for (const QString& gone : {Path("gone/clip.avi"), QStringLiteral("/dev/no-such-camera")}) {
        SCOPED_TRACE(gone.toStdString());
        {
            QSettings settings(Path("settings.ini"), QSettings::IniFormat);
            settings.setValue("camera/source", gone);
        }
        QSettings settings(Path("settings.ini"), QSettings::IniFormat);
        frame->LoadSettings(settings);
        Run([&] { PressF5(); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, T("No such file or device", "そのファイルまたはデバイスはありません") + u'\n' + gone);
    }
}

// A running camera that stops says so over the view and in the title, keeps
// its last picture, and F5 starts it again without the line.
TEST_P(CameraMessages, ARunningCameraThatStopsSaysSoUntilF5) {
    int starts = 0;  // the first run ends after ten frames, the next goes on
    frame->Camera().source = ElementSource([&starts] {
        GError* err = nullptr;
        const std::string frames = starts++ == 0 ? "num-buffers=10" : "";
        GstElement* bin = gst_parse_bin_from_description(
            ("videotestsrc is-live=true " + frames +
             " ! capsfilter caps=video/x-raw,width=160,height=120,framerate=30/1")
                .c_str(),
            TRUE, &err);
        g_clear_error(&err);
        return bin;
    });
    Run([&] { PressF5(); });
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    const QString line = T("The camera stopped: The stream ended", "カメラが止まりました: 映像が終わりました");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->CameraLine() != nullptr; }, 20000));
    EXPECT_EQ(frame->CameraLine()->text(), line);
    EXPECT_TRUE(frame->CameraLine()->isVisible());
    EXPECT_EQ(frame->windowTitle(), line + QStringLiteral(" - Mirasoku"));
    EXPECT_EQ(stage.m_pGraph, nullptr);
    EXPECT_EQ(stage.m_frames.Width(), 160);
    EXPECT_TRUE(boxes.empty());

    Run([&] { PressF5(); });
    EXPECT_EQ(frame->CameraLine(), nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mirasoku"));
    EXPECT_NE(stage.m_pGraph, nullptr);
}

// A video file whose every frame is of another size than its header says
// shows why the view stays black.
TEST_P(CameraMessages, AFileWhoseFramesDoNotDecodeSaysSo) {
    const QString clip = Path("wrong_size.avi");
    RunToEnd(
        "videotestsrc num-buffers=5 ! video/x-raw,width=320,height=240,framerate=10/1 ! jpegenc ! avimux ! "
        "filesink location=" +
        clip.toStdString());
    // The header's sizes (the main header's and the stream's) say 160 x 120.
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const auto patch = [&bytes](const char* chunk, int at) {
        const qsizetype i = bytes.indexOf(chunk);
        ASSERT_GE(i, 0) << chunk;
        const int32_t size[2] = {160, 120};
        bytes.replace(i + 8 + at, 8, reinterpret_cast<const char*>(size), 8);
    };
    patch("avih", 32);
    patch("strf", 4);
    file.seek(0);
    file.write(bytes);
    file.close();
    Run([&] { frame->PostStartCamera(clip.toStdString()); });
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->CameraLine() != nullptr; }, 20000));
    EXPECT_EQ(frame->CameraLine()->text(),
              T("The camera stopped: Its frames cannot be decoded", "カメラが止まりました: フレームを復号できません"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CameraMessages, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "English" : "Japanese";
                         });

}  // namespace
