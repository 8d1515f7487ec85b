#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/GrabCB.h"
#include "common/FrameStats.h"
#include "common/Log.h"
#include "stage/OverlayStage.h"
#include "support/ImageTestUtil.h"

namespace {

// A log that collects its lines.
struct LogCapture {
    std::vector<std::string> lines;
    Log log{[this](std::string_view t) { lines.emplace_back(t); }};
};

OfferedFormat Fmt(int32_t w, int32_t h, int32_t num, int32_t den = 1) { return {"video/x-raw", w, h, num, den}; }

TEST(CaptureRates, FrameTimesAndRatesWorkedValues) {
    struct {
        int64_t frameTime;
        uint32_t rate;
    } toRate[] = {
        {333333, 30}, {333334, 29}, {333330, 30}, {166666, 60}, {666666, 15}, {0, 0},
    };
    for (const auto& c : toRate) EXPECT_EQ(RateFromFrameTime(c.frameTime), c.rate) << c.frameTime;

    struct {
        uint32_t rate;
        int64_t frameTime;
    } toTime[] = {
        {30, 333333}, {60, 166666}, {15, 666666}, {25, 399999}, {0, 0},
    };
    for (const auto& c : toTime) EXPECT_EQ(FrameTimeFromRate(c.rate), c.frameTime) << c.rate;

    // Fractions of frames per second as the source gives them.
    struct {
        int32_t num, den;
        int64_t frameTime;
        uint32_t rate;
    } fractions[] = {
        {30, 1, 333333, 30}, {30000, 1001, 333666, 29}, {25, 1, 400000, 25},
        {60, 1, 166666, 60}, {15, 2, 1333333, 7},       {0, 1, 0, 0},
        {30, 0, 0, 0},
    };
    for (const auto& c : fractions) {
        EXPECT_EQ(FrameTimeFromFraction(c.num, c.den), c.frameTime) << c.num << "/" << c.den;
        EXPECT_EQ(RateFromFrameTime(FrameTimeFromFraction(c.num, c.den)), c.rate) << c.num << "/" << c.den;
    }
}

TEST(CaptureFormatList, ListsAtMostThirtyInOrderAndLogsEach) {
    std::vector<OfferedFormat> offered;
    for (int i = 0; i < 31; ++i) offered.push_back(Fmt(100 + i, 50 + i, 30));
    offered[0] = Fmt(640, 480, 30000, 1001);
    CaptureFormatList list;
    LogCapture log;
    ListCaptureFormats(offered, list, &log.log);
    ASSERT_EQ(list.m_nCount, 30);
    EXPECT_EQ(list.m_size[0].cx, 640);
    EXPECT_EQ(list.m_rate[0], 29u);
    EXPECT_EQ(list.m_size[29].cx, 129);
    EXPECT_EQ(list.m_nOffered[29], 29);
    ASSERT_EQ(log.lines.size(), 90u);
    EXPECT_EQ(log.lines[0], "Resolution : ");
    EXPECT_EQ(log.lines[1], "640 * 480, 29 fps");
    EXPECT_EQ(log.lines[2], "\n");
    EXPECT_EQ(log.lines[4], "101 * 51, 30 fps");
    // The 31st format, the widest, is not listed and so cannot be chosen.
    EXPECT_EQ(ChooseCaptureFormat(list), 29);
}

TEST(CaptureFormatChoice, WidestAtThirtyFirstOnTiesOrFastestWhenNoneReachesThirty) {
    struct Case {
        const char* name;
        std::vector<OfferedFormat> offered;
        int expected;
    } cases[] = {
        {"slow wide loses", {Fmt(1280, 720, 15), Fmt(640, 480, 30)}, 1},
        {"first of equal widths", {Fmt(1280, 720, 30), Fmt(1280, 960, 60)}, 0},
        {"29.97 never beats 30", {Fmt(1920, 1080, 30000, 1001), Fmt(320, 240, 30)}, 1},
        {"heights play no part", {Fmt(640, 480, 30), Fmt(800, 100, 30), Fmt(640, 960, 30)}, 1},
        {"only 25 fps: widest of the fastest", {Fmt(320, 240, 25), Fmt(640, 360, 25), Fmt(1280, 720, 15)}, 1},
        {"only 29.97 fps", {Fmt(640, 480, 30000, 1001), Fmt(800, 600, 25), Fmt(1280, 720, 30000, 1001)}, 2},
        {"nothing offered", {}, -1},
    };
    for (const Case& c : cases) {
        CaptureFormatList list;
        ListCaptureFormats(c.offered, list, nullptr);
        EXPECT_EQ(ChooseCaptureFormatOrFastest(list, nullptr), c.expected) << c.name;
    }
}

TEST(CaptureFormatChoice, FallbackIsLogged) {
    CaptureFormatList list;
    ListCaptureFormats({Fmt(640, 360, 25)}, list, nullptr);
    EXPECT_EQ(ChooseCaptureFormat(list), -1);
    LogCapture log;
    EXPECT_EQ(ChooseCaptureFormatOrFastest(list, &log.log), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("640 * 360, 25 fps"), std::string::npos) << log.lines[0];
}

// Statistics belong to whoever hands them to a stage: two stages with their
// own count only their own frames, and a stage without any hands frames off
// all the same.
TEST(HandOffStats, EachStageCountsIntoItsOwnStatistics) {
    constexpr int kW = 4, kH = 2;
    OverlayStage stages[3];
    FrameStats stats[2] = {FrameStats(0, 0.0), FrameStats(0, 0.0)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ConnectGrabFormat(stages[i], kW, -kH));
        ASSERT_TRUE(stages[i].m_frames.Create(kW, -kH));
        stages[i].m_grabCB.m_pFrames = &stages[i].m_frames;
        if (i < 2) stages[i].m_grabCB.m_pStats = &stats[i];
    }
    const std::vector<uint8_t> frame(size_t{kW} * 3 * kH, 7);
    for (int i = 0; i < 3; ++i) BufferCB(stages[0].m_grabCB, frame.data(), frame.size());
    BufferCB(stages[1].m_grabCB, frame.data(), frame.size());
    BufferCB(stages[2].m_grabCB, frame.data(), frame.size());
    EXPECT_EQ(stages[2].m_frames.NewestSerial(), 1u);
    // No reader took a frame: each newer one replaced the one before.
    EXPECT_EQ(stats[0].TakeLine(1'000'000'000, 0.0), "mirasoku-stats camera=3.0 shown=0.0 dropped=2 cpu=0.0");
    EXPECT_EQ(stats[1].TakeLine(1'000'000'000, 0.0), "mirasoku-stats camera=1.0 shown=0.0 dropped=0 cpu=0.0");
}

// A stage prepared as the capture command leaves it: a connected top-down
// format of 5 x 3 pixels (rows of 15 bytes padded to 16) and camera frames to
// match.
class HandOff : public ::testing::Test {
protected:
    static constexpr int kW = 5, kH = 3, kPitch = 16, kSize = kPitch * kH;
    OverlayStage stage;
    int repaints = 0;

    void SetUp() override {
        ASSERT_TRUE(ConnectGrabFormat(stage, kW, -kH));
        ASSERT_TRUE(stage.m_frames.Create(kW, -kH));
        stage.m_grabCB.m_pFrames = &stage.m_frames;
        stage.m_grabCB.m_requestRepaint = [this] { ++repaints; };
    }
    std::vector<uint8_t> Frame(size_t n, uint8_t first) {
        std::vector<uint8_t> f(n);
        for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(first + i);
        return f;
    }
    const uint8_t* Camera() { return stage.m_frames.Current().GetStorage(); }
    // Marks the padding of the image the next frame goes into.
    void PadNextImage() {
        CImage* next = stage.m_frames.BeginFrame();
        ASSERT_NE(next, nullptr);
        SetPadding(*next);
        stage.m_frames.AbandonFrame();
    }
};

TEST_F(HandOff, GrabInfoDescribesTheTopDownFrame) {
    EXPECT_EQ(stage.m_grabInfo.biWidth, kW);
    EXPECT_EQ(stage.m_grabInfo.biHeight, -kH);
    EXPECT_EQ(stage.m_grabCB.m_nBitCount, 24);
}

TEST_F(HandOff, CopiesAtMostTheFrameSizeAndSkipsFramesTooShortToFillTheImage) {
    std::vector<uint8_t> longer = Frame(kSize + 20, 1);
    BufferCB(stage.m_grabCB, longer.data(), longer.size());
    EXPECT_EQ(std::memcmp(Camera(), longer.data(), kSize), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Camera()[kSize + i], 0) << "slack byte " << i;
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 1u);
    EXPECT_EQ(repaints, 1);

    // Short frames would leave pixels of an older frame in the image: each is
    // skipped, and the frame shown stays.
    for (size_t n : {size_t{0}, size_t{20}, size_t{kPitch * 2 + 14}}) {
        std::vector<uint8_t> shorter = Frame(n + 1, 200);
        BufferCB(stage.m_grabCB, shorter.data(), n);
        EXPECT_EQ(std::memcmp(Camera(), longer.data(), kSize), 0) << n;
    }
    EXPECT_EQ(stage.m_frames.NewestSerial(), 1u);
    EXPECT_EQ(repaints, 1);
    // The last row without its padding is whole.
    std::vector<uint8_t> unpadded = Frame(kPitch * 2 + 15, 50);
    BufferCB(stage.m_grabCB, unpadded.data(), unpadded.size());
    EXPECT_EQ(std::memcmp(Camera(), unpadded.data(), unpadded.size()), 0);
    EXPECT_EQ(repaints, 2);
}

// The view holds the frame it reads: the next one goes to another image,
// and the view sees it when it asks again.
TEST_F(HandOff, AFrameArrivingWhileTheViewReadsGoesToAnotherImage) {
    std::vector<uint8_t> first = Frame(kSize, 7);
    BufferCB(stage.m_grabCB, first.data(), first.size());
    const CImage& reading = stage.m_frames.Current();
    std::vector<uint8_t> second = Frame(kSize, 90);
    BufferCB(stage.m_grabCB, second.data(), second.size());
    EXPECT_EQ(std::memcmp(reading.GetStorage(), first.data(), kSize), 0);
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 1u);
    EXPECT_EQ(stage.m_frames.NewestSerial(), 2u);
    EXPECT_EQ(repaints, 2);
    EXPECT_EQ(std::memcmp(Camera(), second.data(), kSize), 0);
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 2u);
}

// The view holds one frame, the tracking worker an older one, and a newer
// one waits unread when a short frame comes: it is skipped alone, counted as
// dropped once, and the newer frame is shown next.
TEST_F(HandOff, AShortFrameWhileBothReadersHoldCostsNoOtherFrame) {
    FrameStats stats(0, 0.0);
    stage.m_grabCB.m_pStats = &stats;
    auto deliver = [this](uint8_t first) {
        std::vector<uint8_t> frame = Frame(kSize, first);
        BufferCB(stage.m_grabCB, frame.data(), frame.size());
        return frame;
    };
    deliver(10);
    Camera();
    const CameraFrames::Hold lent = stage.m_frames.HoldCurrent();
    deliver(20);
    Camera();
    const std::vector<uint8_t> newest = deliver(30);
    const std::vector<uint8_t> shorter = Frame(20, 200);
    BufferCB(stage.m_grabCB, shorter.data(), shorter.size());
    EXPECT_EQ(std::memcmp(Camera(), newest.data(), kSize), 0);
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 3u);
    const std::vector<uint8_t> next = deliver(40);
    EXPECT_EQ(std::memcmp(Camera(), next.data(), kSize), 0);
    EXPECT_EQ(stats.TakeLine(1'000'000'000, 0.0), "mirasoku-stats camera=4.0 shown=0.0 dropped=1 cpu=0.0");
}

TEST_F(HandOff, OtherRowStridesAreCopiedRowByRowWithinBothBuffers) {
    struct {
        size_t stride;
        size_t length;
    } cases[] = {
        {15, 15 * kH},      // packed rows
        {24, 24 * kH},      // wider rows
        {24, 24 * 2 + 15},  // last row without its padding
    };
    for (const auto& c : cases) {
        PadNextImage();
        std::vector<uint8_t> frame = Frame(c.length, 3);
        BufferCB(stage.m_grabCB, frame.data(), frame.size(), c.stride);
        for (int y = 0; y < kH; ++y) {
            const size_t from = y * c.stride;
            if (from >= c.length) break;
            const size_t n = std::min<size_t>(kW * 3, c.length - from) / 3 * 3;
            EXPECT_EQ(std::memcmp(Camera() + y * kPitch, frame.data() + from, n), 0)
                << "stride " << c.stride << " row " << y;
        }
        EXPECT_TRUE(PaddingIntact(stage.m_frames.Current())) << c.stride;
    }
}

// Frames of 32-bit pixels (blue, green, red, unused) give the camera image the
// same blue, green and red bytes as 24-bit ones, for any row stride, with
// every instruction set's kernels, the last row with or without its padding.
TEST(HandOffOf32BitFrames, DropsTheFourthByteInTheOneCopy) {
    constexpr int kW = 37, kH = 4;  // two steps of sixteen pixels and a rest
    for (const Isa isa : SupportedIsas()) {
        for (size_t stride : {size_t{0}, size_t{kW * 4}, size_t{kW * 4 + 12}}) {
            OverlayStage stage;
            ASSERT_TRUE(ConnectGrabFormat(stage, kW, -kH, 32));
            EXPECT_EQ(stage.m_grabCB.m_nBitCount, 32);
            ASSERT_TRUE(stage.m_frames.Create(kW, -kH));
            SetPadding(*stage.m_frames.BeginFrame());
            stage.m_frames.AbandonFrame();
            stage.m_grabCB.m_pFrames = &stage.m_frames;
            const size_t rowStride = stride ? stride : kW * 4;
            std::vector<uint8_t> frame(rowStride * kH);
            std::mt19937 rng(unsigned(stride) + 1);
            for (uint8_t& b : frame) b = uint8_t(rng());
            const size_t length = stride > kW * 4 ? rowStride * (kH - 1) + kW * 4 : frame.size();
            if (isa == DetectedIsa()) {  // the hand-off itself, which runs the processor's kernels
                BufferCB(stage.m_grabCB, frame.data(), length, stride);
            } else {
                CopyFrameToCamera(*stage.m_frames.BeginFrame(), frame.data(), length, stride, 4, 0,
                                  KernelsFor<CaptureKernels>(isa));
                stage.m_frames.PublishFrame(0);
            }
            ASSERT_EQ(stage.m_frames.NewestSerial(), 1u);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const uint8_t* p = Px(stage.m_frames.Current(), x, y);
                    const uint8_t* f = frame.data() + y * rowStride + x * 4;
                    ASSERT_TRUE(p[0] == f[0] && p[1] == f[1] && p[2] == f[2]) << x << "," << y << " " << IsaName(isa);
                }
            }
            EXPECT_TRUE(PaddingIntact(stage.m_frames.Current()));
        }
    }
}

// Frames are passed on only while the view has pointed the hand-off at the
// frames and a format is connected.
TEST(HandOffWithoutSource, PassesNothingOnUnlessAFormatIsConnected) {
    OverlayStage stage;
    int repaints = 0;
    stage.m_grabCB.m_requestRepaint = [&repaints] { ++repaints; };
    uint8_t frame[16] = {1, 2, 3};
    ASSERT_TRUE(ConnectGrabFormat(stage, 1, 1));
    BufferCB(stage.m_grabCB, frame, sizeof frame);  // the view has not pointed it anywhere yet
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    BufferCB(stage.m_grabCB, frame, sizeof frame);  // no frames made
    ASSERT_TRUE(stage.m_frames.Create(1, 1));
    ReleaseGrabFormat(stage);
    BufferCB(stage.m_grabCB, frame, sizeof frame);  // the source is gone
    EXPECT_EQ(stage.m_frames.NewestSerial(), 0u);
    EXPECT_EQ(repaints, 0);
    ASSERT_TRUE(ConnectGrabFormat(stage, 1, 1));
    BufferCB(stage.m_grabCB, frame, sizeof frame);
    EXPECT_EQ(stage.m_frames.NewestSerial(), 1u);
    EXPECT_EQ(repaints, 1);
}

}  // namespace
