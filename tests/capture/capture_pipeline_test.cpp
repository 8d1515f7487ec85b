// The camera command with real GStreamer pipelines; videotestsrc stands in for
// a camera, so no device is ever needed.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/CameraCommand.h"
#include "capture/CapturePipeline.h"
#include "capture/DeviceList.h"
#include "capture/GstCapture.h"
#include "capture/JpegFrame.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "common/Log.h"
#include "support/CameraTestUtil.h"
#include "support/ImageTestUtil.h"
#include "view/Composite.h"

namespace {

struct RecordingDialogs : IDialogs {
    std::vector<std::string> boxes;           // "E:" error box, "A:" application box, "V:" view box, "Q:" question,
                                              // "C:" choice box
    std::deque<std::optional<size_t>> picks;  // the choice boxes' answers; closed once it is empty
    std::deque<std::optional<std::string>> files;  // the file dialogs' answers (nothing: cancelled), then cancel
    void ErrorBox(std::string_view t) override { boxes.push_back("E:" + std::string(t)); }
    void ErrorBoxWithDetail(std::string_view t, std::string_view detail) override {
        boxes.push_back("E:" + std::string(t) + "\n" + std::string(detail));
    }
    void AppMessageBox(std::string_view t) override { boxes.push_back("A:" + std::string(t)); }
    void ViewMessageBox(std::string_view t) override { boxes.push_back("V:" + std::string(t)); }
    bool Question(std::string_view t) override {
        boxes.push_back("Q:" + std::string(t));
        return false;
    }
    std::optional<size_t> ChoiceBox(std::string_view t, const std::vector<std::string>&) override {
        boxes.push_back("C:" + std::string(t));
        if (picks.empty()) return std::nullopt;
        const std::optional<size_t> pick = picks.front();
        picks.pop_front();
        return pick;
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        requests.push_back(r);
        if (files.empty()) return std::nullopt;
        std::optional<std::string> f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
    std::vector<FileDialogRequest> requests;
};

// A path in the temporary folder of this process's own: test runs of other
// builds on the machine use the same folder.
std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name);
}

// A live test pattern offering exactly the given caps, as a camera would.
GstElement* PatternSource(const char* caps) {
    GstElement* pattern = gst_element_factory_make("videotestsrc", nullptr);
    g_object_set(pattern, "is-live", TRUE, nullptr);
    GstCapsPtr c(gst_caps_from_string(caps));
    return MakeFilteredSource(nullptr, pattern, c.get());
}

class CameraCommand : public ::testing::Test {
protected:
    static constexpr int kClientW = 320, kClientH = 180;
    OverlayStage stage;
    CameraSettings camera;
    RecordingDialogs dialogs;
    CameraCommandHost host;
    int looks = 0;
    std::optional<bool> answer;      // the last start's answer: playing, or failed
    std::vector<std::string> stops;  // why the running camera stopped, each time
    std::optional<bool> refused;     // the last word on frames that do not decode
    std::atomic<int> repaints{0};
    std::atomic<bool> repaintOffThread{true};
    std::thread::id uiThread = std::this_thread::get_id();
    std::mutex logMutex;
    std::vector<std::string> log;
    Log captured{[this](std::string_view t) {
        std::lock_guard lock(logMutex);
        log.emplace_back(t);
    }};

    void SetUp() override {
        ASSERT_TRUE(EnsureGstInit());
        stage.m_pLog = &captured;
        host.enterCameraLook = [this] { ++looks; };
        host.requestRepaint = [this] {
            if (std::this_thread::get_id() == uiThread) repaintOffThread = false;
            repaints.fetch_add(1);
        };
        host.rescaleView = [this] { UpdateDisplayScale(stage, kClientW, kClientH); };
        host.startAnswered = [this](bool running) { answer = running; };
        host.cameraStopped = [this](const std::string& reason) { stops.push_back(reason); };
        host.framesRefused = [this](bool r) { refused = r; };
        ResizeView(stage, kClientW, kClientH);
        OnViewCreateCapture(stage);
    }
    void TearDown() override {
        OnViewDestroyCapture(stage);
        stage.m_pLog = nullptr;
    }
    // Runs what is due on the main loop (the pipeline's bus watch, which loops
    // a video file), as the program's event loop would, then sleeps a little.
    static void IterateMainLoop() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Starts the camera and runs the main loop until the start has its answer.
    bool StartAndWait() {
        answer.reset();
        OnStartCamera(stage, camera, dialogs, host);
        return WaitFor([this] { return answer.has_value(); });
    }
    // A bound only for a broken pipeline: a slow machine (or the sanitizer
    // build) waits as long as it needs, within it.
    static constexpr std::chrono::seconds kPatience{90};
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            IterateMainLoop();
        }
        return true;
    }
    // Waits until `more` further frames have been handed on to the camera frames.
    bool WaitForFrames(int more) {
        const int target = repaints.load() + more;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (repaints.load() < target) {
            if (std::chrono::steady_clock::now() > end) return false;
            IterateMainLoop();
        }
        return true;
    }
    bool Logged(const std::string& line) {
        std::lock_guard lock(logMutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

TEST_F(CameraCommand, TestPatternReachesTheCameraImageAndIsPainted) {
    camera.SetSource("test");
    OnStartCamera(stage, camera, dialogs, host);
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(stage.m_grabInfo.biWidth, 1280);
    EXPECT_EQ(stage.m_grabInfo.biHeight, -720);
    EXPECT_EQ(stage.m_grabCB.m_nBitCount, 32);  // blue, green, red, unused
    ASSERT_EQ(stage.m_frames.Current().GetWidth(), 1280);
    ASSERT_EQ(stage.m_frames.Current().GetHeight(), 720);
    EXPECT_FLOAT_EQ(stage.m_fScaleX, 0.25f);
    EXPECT_FLOAT_EQ(stage.m_fScaleY, 0.25f);
    ASSERT_TRUE(WaitForFrames(5));
    EXPECT_TRUE(repaintOffThread.load());

    // Paint while frames keep coming, then stop and paint the last frame.
    PaintComposite(stage, nullptr);
    OnViewDestroyCapture(stage);
    const int afterStop = repaints.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(repaints.load(), afterStop);  // nothing is handed off once stopped
    PaintComposite(stage, nullptr);

    // The view shows the frame stretched nearest-neighbour: pixel (x, y) of the
    // view is pixel (x * 4, y * 4) of the frame. The pattern is not black.
    int lit = 0;
    for (int y = 0; y < kClientH; ++y) {
        for (int x = 0; x < kClientW; ++x) {
            const uint8_t* v = Px(stage.m_imgBack, x, y);
            const uint8_t* f = Px(stage.m_frames.Current(), x * 4, y * 4);
            ASSERT_EQ(std::memcmp(v, f, 3), 0) << x << ", " << y;
            lit += (v[0] | v[1] | v[2]) != 0;
        }
    }
    EXPECT_GT(lit, kClientW * kClientH / 2);

    EXPECT_TRUE(Logged("Device Open Success.\n"));
    EXPECT_TRUE(Logged("Resolution : "));
    EXPECT_TRUE(Logged("1280 * 720, 30 fps"));
    for (const char* f : {"Video Capture", "capsfilter", "videoconvert", "appsink"}) {
        EXPECT_TRUE(Logged(std::string("使用フィルタ = ") + f + " \n")) << f;
    }
}

TEST_F(CameraCommand, RestartStopsTheRunningPipelineFirstAndRecreatesTheCameraImage) {
    GstElement* first = nullptr;
    bool stoppedBeforeSecond = false;
    int built = 0;
    camera.source = ElementSource([&]() -> GstElement* {
        if (built++ == 0) {
            first = PatternSource("video/x-raw,width=640,height=480,framerate=30/1");
            gst_object_ref(first);
            return first;
        }
        stoppedBeforeSecond = GST_STATE(first) == GST_STATE_NULL && stage.m_grabCB.m_nBitCount == 0;
        return PatternSource("video/x-raw,width=320,height=240,framerate=30/1");
    });
    OnStartCamera(stage, camera, dialogs, host);
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 640);
    OnStartCamera(stage, camera, dialogs, host);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(stoppedBeforeSecond);
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 320);
    EXPECT_EQ(stage.m_frames.Current().GetHeight(), 240);
    EXPECT_FLOAT_EQ(stage.m_fScaleX, 1.0f);
    EXPECT_FLOAT_EQ(stage.m_fScaleY, 0.75f);
    EXPECT_EQ(looks, 2);
    EXPECT_TRUE(WaitForFrames(3));
    gst_object_unref(first);
}

bool HaveVideoDevice() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    const bool have = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return have;
}

// The first box with no camera at all, which offers the sources to run instead.
const std::string kNoCameraBox =
    "C:カメラが見つかりません。\nカメラをつないで F5 で開き直すか、テストパターンか動画ファイルを選んでください。";

TEST_F(CameraCommand, NoDeviceShowsThreeBoxesAndLeavesTheFrameAsItWas) {
    const bool haveDevice = HaveVideoDevice();
    const std::vector<std::string> failed{"E:ビデオキャプチャデバイスが存在しません",
                                          "E:カメラデバイスが設定できません", "A:フィルタグラフの構築失敗"};
    // With no device at all the box that offers other sources comes first:
    // closed, the build fails as before. A missing device path has no such box.
    for (const char* source : {"", "/dev/video-missing"}) {
        if (*source == '\0' && haveDevice) continue;  // a camera is attached: no such path here
        SCOPED_TRACE(source);
        dialogs.boxes.clear();
        camera.SetSource(source);
        OnStartCamera(stage, camera, dialogs, host);
        std::vector<std::string> expected = failed;
        if (*source == '\0') expected.insert(expected.begin(), kNoCameraBox);
        EXPECT_EQ(dialogs.boxes, expected);
        EXPECT_EQ(looks, 0);
        EXPECT_TRUE(stage.m_frames.IsNull());
        EXPECT_EQ(camera.source.kind, *source == '\0' ? SourceChoice::Device : SourceChoice::DevicePath);
    }
}

// The source taken in the first box runs, and the settings name it, so the
// next start opens it without asking; a cancelled file dialog asks again.
TEST_F(CameraCommand, NoCameraOffersTheTestPatternOrAVideoFileInstead) {
    if (HaveVideoDevice()) GTEST_SKIP() << "a camera is attached";
    const std::filesystem::path clip = TempPath("mirasoku_offered_clip.avi");
    RunToEnd(
        "videotestsrc num-buffers=10 ! video/x-raw,width=176,height=144,framerate=10/1 ! jpegenc ! avimux ! "
        "filesink location=" +
        clip.string());
    const struct Case {
        std::vector<std::optional<size_t>> picks;
        std::vector<std::optional<std::string>> files;
        SourceChoice::Kind kind;
        int width;
        size_t boxes;
    } cases[] = {
        {{0u}, {}, SourceChoice::TestPattern, 1280, 1},
        {{1u}, {clip.string()}, SourceChoice::File, 176, 1},
        {{1u, 0u}, {std::nullopt}, SourceChoice::TestPattern, 1280, 2},
        {{1u, 1u}, {std::nullopt, clip.string()}, SourceChoice::File, 176, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picks.size() << " picks, " << c.files.size() << " files");
        camera.SetSource("");
        dialogs.boxes.clear();
        dialogs.requests.clear();
        dialogs.picks.assign(c.picks.begin(), c.picks.end());
        dialogs.files.assign(c.files.begin(), c.files.end());
        const int looksBefore = looks;
        ASSERT_TRUE(StartAndWait());
        EXPECT_TRUE(*answer);
        EXPECT_EQ(dialogs.boxes, std::vector<std::string>(c.boxes, kNoCameraBox));
        EXPECT_EQ(looks, looksBefore + 1);
        EXPECT_EQ(stage.m_frames.Width(), c.width);
        EXPECT_EQ(camera.source.kind, c.kind);
        EXPECT_EQ(dialogs.requests.size(), c.files.size());
        for (const FileDialogRequest& r : dialogs.requests) {
            EXPECT_FALSE(r.save);
            EXPECT_TRUE(r.fileMustExist);
            EXPECT_NE(r.filter.find("*.avi"), std::string::npos);
        }
        if (c.kind == SourceChoice::File) {
            EXPECT_EQ(camera.source.path, clip.string());
        }

        dialogs.boxes.clear();
        ASSERT_TRUE(StartAndWait());
        EXPECT_TRUE(*answer);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
        EXPECT_EQ(stage.m_frames.Width(), c.width);
        ReleaseGraph(stage);
    }
    std::filesystem::remove(clip);
}

TEST_F(CameraCommand, MissingSourceElementFailsAtAddingTheCaptureFilter) {
    camera.source = ElementSource([]() -> GstElement* { return nullptr; });
    OnStartCamera(stage, camera, dialogs, host);
    EXPECT_EQ(dialogs.boxes,
              (std::vector<std::string>{"E:キャプチャフィルタの追加失敗", "A:フィルタグラフの構築失敗"}));
    EXPECT_EQ(looks, 0);
}

TEST_F(CameraCommand, FailedRunShowsTwoBoxesReleasesThePipelineAndKeepsTheLook) {
    // Offers a format, so the build succeeds, but cannot open its file when run.
    camera.source = ElementSource([]() -> GstElement* {
        GstElement* file = gst_element_factory_make("filesrc", nullptr);
        g_object_set(file, "location", "/nonexistent/mirasoku/frames", nullptr);
        GstCapsPtr caps(gst_caps_from_string("video/x-raw,format=BGR,width=64,height=48,framerate=30/1"));
        return MakeFilteredSource(nullptr, file, caps.get());
    });
    OnStartCamera(stage, camera, dialogs, host);
    EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{"E:フィルタグラフ実行失敗", "A:実行失敗"}));
    EXPECT_EQ(stage.m_pGraph, nullptr);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 64);

    // A later camera command tries again.
    dialogs.boxes.clear();
    camera.SetSource("test");
    OnStartCamera(stage, camera, dialogs, host);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(WaitForFrames(2));
}

TEST_F(CameraCommand, SourcesBelowThirtyFpsStartWithTheirWidestFastestFormat) {
    struct Case {
        const char* caps;
        int width, height;
        const char* listed;
    } cases[] = {
        {"video/x-raw,width=320,height=240,framerate=25/1; video/x-raw,width=640,height=360,framerate=25/1; "
         "video/x-raw,width=800,height=600,framerate=15/1",
         640, 360, "640 * 360, 25 fps"},
        {"video/x-raw,width=352,height=288,framerate=30000/1001", 352, 288, "352 * 288, 29 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        camera.source = ElementSource([&c] { return PatternSource(c.caps); });
        OnStartCamera(stage, camera, dialogs, host);
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(stage.m_frames.Current().GetWidth(), c.width);
        EXPECT_EQ(stage.m_frames.Current().GetHeight(), c.height);
        EXPECT_TRUE(Logged(c.listed));
        EXPECT_TRUE(WaitForFrames(3));
        OnViewDestroyCapture(stage);
    }
}

TEST_F(CameraCommand, SourceOfferingRangesStartsAtItsLargestFastestAndAtAnyListedFormat) {
    camera.source = ElementSource(
        [] { return PatternSource("video/x-raw,width=[160,1280],height=[120,720],framerate=[1/1,60/1]"); });
    OnStartCamera(stage, camera, dialogs, host);
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 1280);
    EXPECT_EQ(stage.m_frames.Current().GetHeight(), 720);
    EXPECT_TRUE(Logged("1280 * 720, 60 fps"));
    EXPECT_TRUE(WaitForFrames(3));

    // A common size inside the ranges, as the format menu offers it.
    camera.format = OfferedFormat{"video/x-raw", 320, 240, 15, 1};
    OnStartCamera(stage, camera, dialogs, host);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 320);
    EXPECT_EQ(stage.m_frames.Current().GetHeight(), 240);
    EXPECT_TRUE(WaitForFrames(3));
}

TEST(FormatList, RangesListTheirTopAndTheCommonValuesInside) {
    ASSERT_TRUE(EnsureGstInit());
    struct Case {
        const char* caps;
        std::vector<std::string> formats;
    } cases[] = {
        {"video/x-raw,width=640,height=480,framerate=[1/1,60/1]",
         {"640x480, 60 fps, raw", "640x480, 50 fps, raw", "640x480, 30 fps, raw", "640x480, 25 fps, raw",
          "640x480, 15 fps, raw"}},
        {"image/jpeg,width=[320,1280,8],height=[240,720,8],framerate=30/1",
         {"1280x720, 30 fps, MJPEG", "800x600, 30 fps, MJPEG", "640x480, 30 fps, MJPEG", "640x360, 30 fps, MJPEG",
          "320x240, 30 fps, MJPEG"}},
        // The step leaves out the sizes it does not reach.
        {"video/x-raw,width=[100,1000,100],height=[100,1000,100],framerate=25/1",
         {"1000x1000, 25 fps, raw", "800x600, 25 fps, raw"}},
        // A range in a list; its top is already among the common rates.
        {"video/x-raw,width=320,height=240,framerate={30/1,[5/1,15/1]}",
         {"320x240, 30 fps, raw", "320x240, 15 fps, raw"}},
        // A fixed size with a height range: the pairs that fit, largest first.
        {"video/x-raw,width=640,height=[360,480],framerate=30/1", {"640x480, 30 fps, raw", "640x360, 30 fps, raw"}},
        // "Anything" has no sensible top: only the common values.
        {"video/x-raw,width=[1,2147483647],height=[1,2147483647],framerate=[0/1,2147483647/1]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        GstCapsPtr caps(gst_caps_from_string(c.caps));
        ASSERT_TRUE(caps);
        std::vector<std::string> labels;
        for (const OfferedFormat& f : OfferedFormatsOf(caps.get())) labels.push_back(FormatLabel(f));
        if (c.formats.empty()) {
            ASSERT_EQ(labels.size(), 8u * 5u);
            EXPECT_EQ(labels.front(), "3840x2160, 60 fps, raw");
            EXPECT_EQ(labels.back(), "320x240, 15 fps, raw");
        } else {
            EXPECT_EQ(labels, c.formats);
        }
    }
}

TEST_F(CameraCommand, VideoFilePlaysInALoop) {
    // A one-second clip of 10 frames, made with GStreamer itself.
    const std::filesystem::path clip = TempPath("mirasoku_clip_test.avi");
    RunToEnd(
        "videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=176,height=144,"
        "framerate=10/1 ! jpegenc ! avimux ! filesink location=" +
        clip.string());

    camera.SetSource(clip.string());
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
    EXPECT_EQ(stage.m_frames.Current().GetWidth(), 176);
    EXPECT_EQ(stage.m_frames.Current().GetHeight(), 144);
    // More than twice the frames the clip holds, held to its own 10 per second
    // (decoded as fast as possible they would all arrive within a few ms). A
    // restart at the clip's end may pass its first frames early, so the bound
    // only tells pacing from none.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitForFrames(25));
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    OnViewDestroyCapture(stage);
    std::filesystem::remove(clip);
}

TEST_F(CameraCommand, OneFrameVideoLoopsAtItsOwnPace) {
    // One frame at 10 per second: a pass lasts 100 ms, not the few microseconds
    // the frame takes to decode.
    const std::filesystem::path clip = TempPath("mirasoku_one_frame_test.avi");
    RunToEnd(
        "videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48,framerate=10/1 ! jpegenc ! avimux ! "
        "filesink location=" +
        clip.string());
    camera.SetSource(clip.string());
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
    EXPECT_TRUE(WaitForFrames(3));  // it loops
    // Five passes more take at least four of its 100 ms frames; unpaced, they
    // would pass in a few milliseconds. A slow machine only takes longer.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitForFrames(5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    OnViewDestroyCapture(stage);
    std::filesystem::remove(clip);
}

// A still picture as the camera: its one frame is shown at every start, and
// shown again at each pass, as a one-frame video would be.
TEST_F(CameraCommand, StillPicturesShowTheirFrameEveryTimeAndKeepShowingIt) {
    const std::filesystem::path dir = TempPath("mirasoku_still_test");
    std::filesystem::create_directories(dir);
    // Larger than one read of the file (4 KiB): a piece of a JPEG is no picture.
    const std::string still = "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=320,height=240 ! ";
    RunToEnd(still + "jpegenc ! filesink location=" + (dir / "still.jpg").string());
    RunToEnd(still + "pngenc ! filesink location=" + (dir / "still.png").string());
    for (const char* name : {"still.jpg", "still.png"}) {
        ASSERT_GT(std::filesystem::file_size(dir / name), 3 * 4096u);
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE(std::string(name) + ", run " + std::to_string(run));
            camera.SetSource((dir / name).string());
            const int before = repaints.load();
            ASSERT_TRUE(StartAndWait());
            ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
            ASSERT_EQ(stage.m_frames.Current().GetWidth(), 320);
            ASSERT_TRUE(WaitFor([&] { return repaints.load() > before; })) << "no frame shown";
            // The smpte bars: the top left is light grey, not the black of no frame.
            const uint8_t* p = Px(stage.m_frames.Current(), 2, 2);
            EXPECT_GT(p[0] + p[1] + p[2], 3 * 150);
            if (run == 0) {
                EXPECT_TRUE(WaitForFrames(2)) << "the picture is not shown again";
            }
            OnViewDestroyCapture(stage);
        }
    }
    std::filesystem::remove_all(dir);
}

// The first frame a launch line ending in "appsink name=out" delivers.
GstSamplePtr FirstSample(const std::string& launch) {
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    EXPECT_NE(pipeline, nullptr) << (err ? err->message : "");
    if (pipeline == nullptr) return nullptr;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return sample;
}

// A Motion-JPEG file's frames reach the hand-off undecoded and are decoded
// there, straight into the camera image: it holds exactly what the program's
// decoder makes of the file's frame (whose colours its own test holds to the
// matrix), the picture GStreamer's own decode and conversion show.
TEST_F(CameraCommand, MotionJpegFramesAreDecodedInTheHandOff) {
    constexpr int kW = 160, kH = 120;
    const std::filesystem::path clip = TempPath("mirasoku_yuv_clip_test.avi");
    // One frame, shown again and again.
    RunToEnd(
        "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=160,height=120,framerate=10/1 ! "
        "jpegenc ! avimux ! filesink location=" +
        clip.string());
    camera.SetSource(clip.string());
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0];
    ASSERT_TRUE(WaitForFrames(2));
    OnViewDestroyCapture(stage);
    const CImage& shown = stage.m_frames.Current();
    ASSERT_EQ(shown.GetWidth(), kW);

    const std::string file = "filesrc location=" + clip.string() + " ! avidemux ! ";
    GstSamplePtr jpeg = FirstSample(file + "appsink name=out");
    GstSamplePtr bgrx = FirstSample(file + "jpegdec ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out");
    ASSERT_TRUE(jpeg && bgrx);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(jpeg.get()), &map, GST_MAP_READ));
    CImage want;
    ASSERT_TRUE(want.Create(kW, -kH, 24));
    JpegFrameDecoder decoder;
    EXPECT_TRUE(decoder.Decode(want, map.data, map.size, FrameAsDelivered));
    gst_buffer_unmap(gst_sample_get_buffer(jpeg.get()), &map);
    EXPECT_TRUE(SamePixels(shown, want));

    // As close to the picture that was encoded as GStreamer's own decode
    // and conversion are (theirs: a faster, coarser inverse DCT).
    GstSamplePtr source = FirstSample(
        "videotestsrc num-buffers=1 pattern=smpte ! "
        "video/x-raw,width=160,height=120,format=BGRx ! appsink name=out");
    ASSERT_TRUE(source);
    GstVideoInfo bgrxInfo;
    ASSERT_TRUE(gst_video_info_from_caps(&bgrxInfo, gst_sample_get_caps(bgrx.get())));
    GstVideoFrame rgb, original;
    ASSERT_TRUE(gst_video_frame_map(&rgb, &bgrxInfo, gst_sample_get_buffer(bgrx.get()), GST_MAP_READ));
    ASSERT_TRUE(gst_video_frame_map(&original, &bgrxInfo, gst_sample_get_buffer(source.get()), GST_MAP_READ));
    int64_t ours = 0, theirs = 0;
    for (int y = 0; y < kH; ++y) {
        auto row = [y](GstVideoFrame& f) {
            return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, 0)) +
                   y * GST_VIDEO_FRAME_PLANE_STRIDE(&f, 0);
        };
        const uint8_t* g = row(rgb);
        const uint8_t* o = row(original);
        for (int x = 0; x < kW; ++x) {
            const uint8_t* c = Px(shown, x, y);
            for (int k = 0; k < 3; ++k) {
                ours += std::abs(c[k] - o[4 * x + k]);
                theirs += std::abs(g[4 * x + k] - o[4 * x + k]);
            }
        }
    }
    EXPECT_LE(ours, theirs);
    gst_video_frame_unmap(&original);
    gst_video_frame_unmap(&rgb);
    std::filesystem::remove(clip);
}

TEST_F(CameraCommand, FileThatIsNotAVideoSaysSoWithGStreamersReason) {
    const std::filesystem::path dir = TempPath("mirasoku_not_video_test");
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        std::FILE* f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("text.txt", "this is not a video\n");
    write("empty.avi", "");
    std::string noise(50000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write("noise.avi", noise);
    RunToEnd("audiotestsrc num-buffers=10 ! wavenc ! filesink location=" + (dir / "sound.wav").string());

    for (const std::string& path :
         {(dir / "text.txt").string(), (dir / "empty.avi").string(), (dir / "noise.avi").string(),
          (dir / "sound.wav").string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        dialogs.boxes.clear();
        camera.SetSource(path);
        ASSERT_TRUE(StartAndWait());
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        const std::string lead = "E:動画として再生できません\n";
        EXPECT_EQ(dialogs.boxes[0].rfind(lead, 0), 0u) << dialogs.boxes[0];
        EXPECT_GT(dialogs.boxes[0].size(), lead.size()) << "no reason given";
        EXPECT_EQ(dialogs.boxes[1], "A:フィルタグラフの構築失敗");
        EXPECT_EQ(looks, 0);
        EXPECT_TRUE(stage.m_frames.IsNull());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A live test pattern behind a caps filter named "size", as one bin.
GstElement* NamedPatternSource(const std::string& description) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    EXPECT_NE(bin, nullptr) << (err ? err->message : "");
    g_clear_error(&err);
    return bin;
}

}  // namespace

// A running camera that stops is released, the host hears why, and its last
// frame stays in the camera frames; the camera command starts it again.
TEST_F(CameraCommand, ARunningCameraThatStopsIsReleasedAndSaysWhy) {
    const std::string pattern = "videotestsrc is-live=true pattern=smpte ";
    const std::string size = " ! capsfilter name=size caps=video/x-raw,width=160,height=120,framerate=30/1";
    const struct Case {
        const char* what;
        std::string source;
        std::function<void(GstElement*)> stop;  // none: the source stops by itself
        std::string reason;
    } cases[] = {
        {"the end of a live stream", pattern + "num-buffers=10" + size, nullptr, "映像が終わりました"},
        {"an error on the bus", pattern + size,
         [](GstElement* source) {
             GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "The camera went away");
             gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), err, nullptr));
             g_error_free(err);
         },
         "The camera went away"},
        // The source turns to a size the chosen format refuses.
        {"a refused renegotiation", pattern + size,
         [](GstElement* source) {
             GstElement* filter = gst_bin_get_by_name(GST_BIN(source), "size");
             GstCapsPtr caps(gst_caps_from_string("video/x-raw,width=320,height=240,framerate=30/1"));
             g_object_set(filter, "caps", caps.get(), nullptr);
             gst_object_unref(filter);
         },
         "映像の新しい形式に合わせられません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GstElement* source = nullptr;
        camera.source = ElementSource([&] {
            source = NamedPatternSource(c.source);
            return source;
        });
        ASSERT_TRUE(StartAndWait());
        ASSERT_TRUE(*answer);
        ASSERT_TRUE(WaitForFrames(3));
        stops.clear();
        if (c.stop) c.stop(source);
        ASSERT_TRUE(WaitFor([&] { return !stops.empty(); }));
        EXPECT_EQ(stops, std::vector<std::string>{c.reason});
        EXPECT_EQ(stage.m_pGraph, nullptr);
        EXPECT_TRUE(dialogs.boxes.empty());
        // The smpte bars' top left is light grey, not the black of no frame.
        ASSERT_EQ(stage.m_frames.Current().GetWidth(), 160);
        const uint8_t* p = Px(stage.m_frames.Current(), 2, 2);
        EXPECT_GT(p[0] + p[1] + p[2], 3 * 150);

        ASSERT_TRUE(StartAndWait());
        EXPECT_TRUE(*answer);
        EXPECT_TRUE(WaitForFrames(3));
        OnViewDestroyCapture(stage);
    }
}

// A video file whose frames change size goes on at the new size: the camera
// frames are made anew and the display scale follows.
TEST_F(CameraCommand, AFrameSizeChangeMidStreamIsFollowed) {
    const std::filesystem::path dir = TempPath("mirasoku_size_change_test");
    std::filesystem::create_directories(dir);
    // JPEG pictures one after another, five small then five large.
    for (const char* size : {"160,height=120", "320,height=240"}) {
        RunToEnd("videotestsrc num-buffers=5 pattern=smpte ! video/x-raw,width=" + std::string(size) +
                 " ! jpegenc ! multifilesink location=" + (dir / (std::string(size, 3) + "_%d.jpg")).string());
    }
    const std::filesystem::path clip = dir / "sizes.mjpg";
    {
        std::FILE* out = std::fopen(clip.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (const char* size : {"160", "320"}) {
            for (int i = 0; i < 5; ++i) {
                const std::string name = std::string(size) + "_" + std::to_string(i) + ".jpg";
                std::FILE* in = std::fopen((dir / name).c_str(), "rb");
                ASSERT_NE(in, nullptr);
                char buffer[4096];
                for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
                std::fclose(in);
            }
        }
        std::fclose(out);
    }
    camera.SetSource(clip.string());
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(*answer) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0]);
    // A loaded machine may answer the start only after the size changed.
    if (stage.m_frames.Current().GetWidth() != 320) {
        EXPECT_EQ(stage.m_frames.Current().GetWidth(), 160);
        EXPECT_FLOAT_EQ(stage.m_fScaleX, 2.0f);
    }
    ASSERT_TRUE(WaitFor([&] { return stage.m_frames.Current().GetWidth() == 320; }));
    EXPECT_EQ(stage.m_frames.Current().GetHeight(), 240);
    EXPECT_EQ(stage.m_grabInfo.biWidth, 320);
    EXPECT_EQ(stage.m_grabInfo.biHeight, -240);
    EXPECT_FLOAT_EQ(stage.m_fScaleX, 1.0f);
    EXPECT_FLOAT_EQ(stage.m_fScaleY, 0.75f);
    // It goes on, at either size, as the file loops.
    EXPECT_TRUE(WaitForFrames(12));
    EXPECT_NE(stage.m_pGraph, nullptr);
    EXPECT_TRUE(stops.empty());
    OnViewDestroyCapture(stage);
    std::filesystem::remove_all(dir);
}

// Motion-JPEG frames that do not decode, from a live source: a run of them
// is told, and so is the first frame that decodes again.
TEST_F(CameraCommand, ARunOfFramesThatDoNotDecodeIsToldAndItsEnd) {
    GstSamplePtr good = FirstSample(
        "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=64,height=48 ! "
        "jpegenc ! appsink name=out");
    ASSERT_TRUE(good);
    GstBuffer* jpeg = gst_sample_get_buffer(good.get());
    GstElement* source = nullptr;
    camera.source = ElementSource([&] {
        source = gst_element_factory_make("appsrc", nullptr);
        GstCapsPtr caps(gst_caps_from_string("image/jpeg,width=64,height=48,framerate=30/1"));
        g_object_set(source, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                     nullptr);
        return MakeFilteredSource(nullptr, source, caps.get());
    });
    OnStartCamera(stage, camera, dialogs, host);
    for (const std::string& b : dialogs.boxes) ADD_FAILURE() << b;
    // A frame cut short (no end-of-image marker), or one of another size.
    const size_t cut = gst_buffer_get_size(jpeg) / 2;
    auto push = [&](GstBuffer* frame, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_copy_deep(frame)), GST_FLOW_OK);
        }
    };
    GstBuffer* shortFrame = gst_buffer_copy_region(jpeg, GST_BUFFER_COPY_MEMORY, 0, cut);
    // A good frame, counted from before it is pushed: the hand-off may be quicker than the test.
    auto pushGood = [&] {
        const int before = repaints.load();
        push(jpeg, 1);
        return WaitFor([&] { return repaints.load() > before; });
    };
    ASSERT_TRUE(pushGood());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Fewer than a run: nothing said.
        push(shortFrame, 3);
        ASSERT_TRUE(pushGood());
        EXPECT_FALSE(refused.has_value());
    }
    push(shortFrame, 12);
    ASSERT_TRUE(WaitFor([&] { return refused.has_value(); }));
    EXPECT_TRUE(*refused);
    push(jpeg, 1);
    ASSERT_TRUE(WaitFor([&] { return refused.has_value() && !*refused; }));
    EXPECT_NE(stage.m_pGraph, nullptr);
    gst_buffer_unref(shortFrame);
    OnViewDestroyCapture(stage);
}

// A video file cut short or overwritten while it plays never leaves the view
// frozen without a word: the camera stops, or its frames are said not to decode.
TEST_F(CameraCommand, AFileCutShortOrOverwrittenWhilePlayingIsTold) {
    const std::filesystem::path made = TempPath("mirasoku_cut_source.avi");
    RunToEnd(
        "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=30/1 ! jpegenc ! avimux ! "
        "filesink location=" +
        made.string());
    const std::filesystem::path clip = TempPath("mirasoku_cut_test.avi");
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut to nothing" : "overwritten with noise");
        std::filesystem::copy_file(made, clip, std::filesystem::copy_options::overwrite_existing);
        camera.SetSource(clip.string());
        stops.clear();
        refused.reset();
        ASSERT_TRUE(StartAndWait());
        ASSERT_TRUE(*answer);
        ASSERT_TRUE(WaitForFrames(15));  // it loops
        if (cut) {
            std::filesystem::resize_file(clip, 0);
        } else {
            std::string noise(std::filesystem::file_size(clip), '\0');
            uint32_t x = 2024;
            for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            std::FILE* f = std::fopen(clip.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fwrite(noise.data(), 1, noise.size(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(WaitFor([&] { return !stops.empty() || refused.value_or(false); }));
        EXPECT_TRUE(stops.empty() || stage.m_pGraph == nullptr);
        OnViewDestroyCapture(stage);
    }
    std::filesystem::remove(clip);
    std::filesystem::remove(made);
}

// Starting a video file returns at once: its preroll and its run are answered
// on the main loop, with the same boxes a failed start always showed.
TEST_F(CameraCommand, AFileStartReturnsAtOnceAndIsAnsweredOnTheMainLoop) {
    const std::filesystem::path clip = TempPath("mirasoku_answer_test.avi");
    RunToEnd(
        "videotestsrc num-buffers=5 ! video/x-raw,width=64,height=48,framerate=30/1 ! jpegenc ! avimux ! "
        "filesink location=" +
        clip.string());
    // The same file claiming 30000 x 30000 (the main header's and the stream's sizes).
    const std::filesystem::path huge = TempPath("mirasoku_answer_huge_test.avi");
    {
        std::FILE* in = std::fopen(clip.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string bytes(std::filesystem::file_size(clip), '\0');
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
        std::fclose(in);
        for (const auto& [chunk, at] : {std::pair<const char*, size_t>{"avih", 32}, {"strf", 4}}) {
            const size_t i = bytes.find(chunk);
            ASSERT_NE(i, std::string::npos) << chunk;
            const int32_t size[2] = {30000, 30000};
            std::memcpy(bytes.data() + i + 8 + at, size, sizeof size);
        }
        std::FILE* out = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    const struct Case {
        std::filesystem::path file;
        bool plays;
        std::vector<std::string> boxes;
    } cases[] = {
        {clip, true, {}},
        {huge, false, {"E:画像領域の確保に失敗", "A:フィルタグラフの構築失敗"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        dialogs.boxes.clear();
        answer.reset();
        camera.SetSource(c.file.string());
        OnStartCamera(stage, camera, dialogs, host);
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(dialogs.boxes.empty());
        ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.plays);
        EXPECT_EQ(dialogs.boxes, c.boxes);
        OnViewDestroyCapture(stage);
    }
    std::filesystem::remove(clip);
    std::filesystem::remove(huge);
}
