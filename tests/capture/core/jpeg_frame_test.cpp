// Motion-JPEG frames decoded straight into the camera image: the picture of
// the planar path (the frame's planes through ConvertYuvToCamera, the JPEG
// matrix) in every orientation and storage order, and broken or foreign frames
// refused without a byte read past their end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture/GrabCB.h"
#include "capture/JpegFrame.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "common/FrameStats.h"
#include "stage/OverlayStage.h"
#include "support/ImageTestUtil.h"

namespace {

// A camera-like picture, blue, green, red, top row first: smooth light and
// colour, sensor noise, and a pattern of red squares whose sharp colour edges
// show where chroma is upsampled differently.
std::vector<uint8_t> CameraPicture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int bgr[3] = {int(120 + 90 * std::sin(x / 37.0) * std::cos(y / 23.0)),
                          int(110 + 70 * std::cos(x / 51.0 + y / 41.0)), int(140 + 80 * std::sin((x + y) / 29.0))};
            if ((x / 12 + y / 12) % 5 == 0) bgr[0] = 40, bgr[1] = 60, bgr[2] = 220;
            const int noise = int(rng() % 25) - 12;
            uint8_t* d = &px[(size_t(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::clamp(bgr[c] + noise + int(rng() % 9) - 4, 0, 255));
        }
    }
    return px;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& px, int w, int h, int subsampling, int pixelFormat = TJPF_BGR) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int pitch = w * tjPixelSize[pixelFormat];
    EXPECT_EQ(tjCompress2(encoder, px.data(), w, pitch, h, pixelFormat, &jpeg, &size, subsampling, 90, 0), 0)
        << tjGetErrorStr2(encoder);
    std::vector<uint8_t> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return bytes;
}

std::vector<uint8_t> EncodePicture(int w, int h, int subsampling) {
    return Encode(CameraPicture(w, h, uint32_t(w * 131 + h)), w, h, subsampling);
}

// The planar path: the frame's planes as the decoder hands them out, then the
// program's conversion with the JPEG matrix (BT.601, full range). 4:2:0
// planes go in as they are. Planes of more chroma (4:2:2, 4:4:4) or none
// (grey) would lose it on the way to 4:2:0, so each pixel becomes a 2x2 block
// of a frame twice the size, whose chroma plane then holds every pixel's own
// chroma, and the block's top-left pixel of the result is taken: the same
// conversion and orientation, without the loss.
void PlanarReference(const std::vector<uint8_t>& jpeg, CImage& camera, uint32_t orientation) {
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, sub = 0, colours = 0;
    ASSERT_EQ(tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &w, &h, &sub, &colours), 0);
    const bool grey = sub == TJSAMP_GRAY;
    std::vector<uint8_t> planes[3];
    unsigned char* rows[3] = {};
    int strides[3] = {};
    for (int i = 0; i < (grey ? 1 : 3); ++i) {
        strides[i] = tjPlaneWidth(i, w, sub);
        planes[i].resize(size_t(strides[i]) * tjPlaneHeight(i, h, sub));
        rows[i] = planes[i].data();
    }
    ASSERT_EQ(tjDecompressToYUVPlanes(decoder, jpeg.data(), jpeg.size(), rows, w, strides, h, 0), 0);
    tjDestroy(decoder);
    const YuvMatrix jfif = MakeYuvMatrix(0.299, 0.114, true);
    ASSERT_TRUE(camera.Create(w, -h, 24));
    if (sub == TJSAMP_420) {
        const YuvPlanes frame{rows[0], rows[1], rows[2], size_t(strides[0]), size_t(strides[1]), size_t(strides[2]),
                              w,       h};
        ConvertYuvToCamera(camera, frame, jfif, orientation);
        return;
    }
    const int sx = tjMCUWidth[sub] / 8, sy = tjMCUHeight[sub] / 8;
    std::vector<uint8_t> y(size_t(4) * w * h), u(size_t(w) * h, 128), v(u.size(), 128);
    for (int r = 0; r < 2 * h; ++r) {
        for (int c = 0; c < 2 * w; ++c) y[size_t(r) * 2 * w + c] = planes[0][size_t(r / 2) * strides[0] + c / 2];
    }
    for (int r = 0; r < h && !grey; ++r) {
        for (int c = 0; c < w; ++c) {
            u[size_t(r) * w + c] = planes[1][size_t(r / sy) * strides[1] + c / sx];
            v[size_t(r) * w + c] = planes[2][size_t(r / sy) * strides[2] + c / sx];
        }
    }
    CImage twice;
    ASSERT_TRUE(twice.Create(2 * w, -2 * h, 24));
    ConvertYuvToCamera(twice, {y.data(), u.data(), v.data(), size_t(2 * w), size_t(w), size_t(w), 2 * w, 2 * h}, jfif,
                       orientation);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) std::memcpy(Px(camera, c, r), Px(twice, 2 * c, 2 * r), 3);
    }
}

struct Difference {
    int worst = 0;
    double within2 = 0;  // share of channel values at most 2 levels apart
};
Difference Compare(const CImage& a, const CImage& b) {
    Difference d;
    size_t close = 0, all = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth() * 3; ++x, ++all) {
            const int diff = std::abs(Px(a, 0, y)[x] - Px(b, 0, y)[x]);
            d.worst = std::max(d.worst, diff);
            close += diff <= 2;
        }
    }
    d.within2 = double(close) / double(all);
    return d;
}

// Bytes placed right before a page that cannot be read: a read past their end
// stops the test, whether it comes from our code or the library's.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t>& bytes) : m_length(bytes.size()) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_mapped = (m_length + page - 1) / page * page + page;
        void* map = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) std::abort();
        m_map = static_cast<uint8_t*>(map);
        if (mprotect(m_map + m_mapped - page, page, PROT_NONE) != 0) std::abort();
        m_data = m_map + m_mapped - page - m_length;
        if (m_length != 0) std::memcpy(m_data, bytes.data(), m_length);
    }
    ~GuardedBytes() { munmap(m_map, m_mapped); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_length; }

private:
    uint8_t* m_map = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_mapped = 0, m_length = 0;
};

// The turned picture is matched against the planar path's: within 2 levels on
// 99% of the channel values is the bound the decoder's flags were chosen for;
// both paths repeat each chroma sample and differ only in the rounding of the
// colour conversion, so no value may be further off than that either (a
// pixel out of place, a last column or row missed, shows as far more).
TEST(JpegFrame, DecodesThePlanarPathsPictureInEveryOrientationAndStorageOrder) {
    struct Case {
        int w, h, subsampling;
    };
    const Case cases[] = {{1, 1, TJSAMP_420},   {2, 3, TJSAMP_422},   {32, 8, TJSAMP_420},   {33, 17, TJSAMP_420},
                          {33, 17, TJSAMP_422}, {33, 17, TJSAMP_444}, {47, 31, TJSAMP_GRAY}, {320, 240, TJSAMP_422}};
    const char* const kSampling[] = {"4:4:4", "4:2:2", "4:2:0", "grey", "4:4:0", "4:1:1"};
    JpegFrameDecoder decoder;
    for (const Case& c : cases) {
        const std::vector<uint8_t> jpeg = EncodePicture(c.w, c.h, c.subsampling);
        const GuardedBytes frame(jpeg);
        for (const Isa isa : SupportedIsas()) {
            const CaptureKernels& kernels = KernelsFor<CaptureKernels>(isa);
            for (uint32_t orientation = 0; orientation < 4; ++orientation) {
                CImage want;
                PlanarReference(jpeg, want, orientation);
                for (const bool topDown : {false, true}) {
                    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                                             kSampling[c.subsampling] + ", orientation " + std::to_string(orientation) +
                                             (topDown ? ", top-down" : ", bottom-up") + ", " + IsaName(isa);
                    CImage camera;
                    ASSERT_TRUE(camera.Create(c.w, topDown ? -c.h : c.h, 24));
                    FillRandom(camera, 5);
                    SetPadding(camera);
                    ASSERT_TRUE(decoder.Decode(camera, frame.data(), frame.size(), orientation, kernels)) << what;
                    const Difference d = Compare(camera, want);
                    EXPECT_GE(d.within2, 0.99) << what;
                    EXPECT_LE(d.worst, 2) << what;
                    EXPECT_TRUE(PaddingIntact(camera)) << what;
                }
            }
        }
    }
}

// Where a JPEG segment of this marker starts, or npos.
size_t FindMarker(const std::vector<uint8_t>& jpeg, uint8_t marker) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    }
    return std::string::npos;
}

TEST(JpegFrame, RefusesBrokenAndForeignFramesWithoutReadingPastThem) {
    constexpr int kW = 33, kH = 17;
    const std::vector<uint8_t> good = EncodePicture(kW, kH, TJSAMP_422);
    const size_t sos = FindMarker(good, 0xDA), sof = FindMarker(good, 0xC0);
    ASSERT_NE(sos, std::string::npos);
    ASSERT_NE(sof, std::string::npos);
    const size_t scan = sos + 2 + (size_t(good[sos + 2]) << 8 | good[sos + 3]);  // the entropy-coded data

    std::mt19937 rng(11);
    std::vector<uint8_t> garbage(600);
    for (uint8_t& b : garbage) b = uint8_t(rng());
    std::vector<uint8_t> jpegStartThenGarbage = garbage;
    jpegStartThenGarbage[0] = 0xFF, jpegStartThenGarbage[1] = 0xD8;
    std::vector<uint8_t> endInsideScan = good;  // the real end marker stays at the end
    endInsideScan[scan + (good.size() - scan) / 2] = 0xFF;
    endInsideScan[scan + (good.size() - scan) / 2 + 1] = 0xD9;
    std::vector<uint8_t> zeroHeight = good;
    zeroHeight[sof + 5] = 0, zeroHeight[sof + 6] = 0;
    std::vector<uint8_t> cmyk(size_t(kW) * kH * 4, 0x40);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool untouched;  // refused before anything is written
    };
    const Case cases[] = {
        {"zero length", {}, true},
        {"garbage", garbage, true},
        {"a JPEG start, then garbage", jpegStartThenGarbage, true},
        {"cut after the header", {good.begin(), good.begin() + long(scan) + 4}, true},
        {"cut in the middle", {good.begin(), good.begin() + long(good.size() / 2)}, true},
        {"cut before its end marker", {good.begin(), good.end() - 2}, true},
        {"a zero height", zeroHeight, true},
        {"wider", EncodePicture(kW + 1, kH, TJSAMP_422), true},
        {"narrower", EncodePicture(kW - 1, kH, TJSAMP_422), true},
        {"taller", EncodePicture(kW, kH + 1, TJSAMP_422), true},
        {"shorter", EncodePicture(kW, kH - 1, TJSAMP_422), true},
        {"much larger", EncodePicture(4 * kW, 4 * kH, TJSAMP_420), true},
        {"four-channel colours", Encode(cmyk, kW, kH, TJSAMP_444, TJPF_CMYK), true},
        {"an end marker inside the scan", endInsideScan, false},
    };
    JpegFrameDecoder decoder;
    for (const Case& c : cases) {
        for (uint32_t orientation = 0; orientation < 4; ++orientation) {
            CImage camera, before;
            ASSERT_TRUE(camera.Create(kW, kH, 24));
            FillRandom(camera, 3);
            Duplicate(camera, before);
            const GuardedBytes frame(c.bytes);
            EXPECT_FALSE(decoder.Decode(camera, frame.data(), frame.size(), orientation))
                << c.name << ", orientation " << orientation;
            if (c.untouched) {
                EXPECT_TRUE(SamePixels(camera, before)) << c.name;
            }
        }
    }

    const GuardedBytes frame(good);
    CImage camera, empty, wide;
    ASSERT_TRUE(camera.Create(kW, kH, 24));
    ASSERT_TRUE(wide.Create(kW, kH, 32));
    EXPECT_FALSE(decoder.Decode(camera, nullptr, good.size(), 0));
    EXPECT_FALSE(decoder.Decode(empty, frame.data(), frame.size(), 0));
    EXPECT_FALSE(decoder.Decode(wide, frame.data(), frame.size(), 0));
    // After all that the decoder goes on, and so does one it was moved into.
    EXPECT_TRUE(decoder.Decode(camera, frame.data(), frame.size(), 0));
    JpegFrameDecoder moved(std::move(decoder));
    EXPECT_TRUE(moved.Decode(camera, frame.data(), frame.size(), FrameMirrored));
    decoder = std::move(moved);
    EXPECT_TRUE(decoder.Decode(camera, frame.data(), frame.size(), FrameFlipped));
}

// In the hand-off: a frame that does not decode whole is skipped and counted
// as dropped, and the view keeps the last good frame, never a part of a bad one.
TEST(JpegHandOff, PublishesOnlyFramesThatDecodeWhole) {
    constexpr int kW = 48, kH = 32;
    OverlayStage stage;
    ASSERT_TRUE(ConnectGrabFormat(stage, kW, -kH));
    ASSERT_TRUE(stage.m_frames.Create(kW, -kH));
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    int repaints = 0;
    stage.m_grabCB.m_requestRepaint = [&repaints] { ++repaints; };
    FrameStats stats(0, 0.0);
    stage.m_grabCB.m_pStats = &stats;
    JpegFrameDecoder decoder;

    const std::vector<uint8_t> good = EncodePicture(kW, kH, TJSAMP_422);
    HandOffJpegFrame(stage.m_grabCB, decoder, good.data(), good.size());
    ASSERT_EQ(stage.m_frames.NewestSerial(), 1u);
    CImage shown;
    Duplicate(stage.m_frames.Current(), shown);

    std::vector<uint8_t> corrupt = good;  // the scan's second half overwritten, the end marker kept
    for (size_t i = corrupt.size() / 2; i + 2 < corrupt.size(); ++i) corrupt[i] = uint8_t(i * 37);
    const std::vector<std::vector<uint8_t>> bad = {
        {}, {good.begin(), good.begin() + long(good.size() / 2)}, corrupt, EncodePicture(kW * 2, kH, TJSAMP_422)};
    for (const std::vector<uint8_t>& frame : bad) {
        HandOffJpegFrame(stage.m_grabCB, decoder, frame.data(), frame.size());
    }
    EXPECT_EQ(stage.m_frames.NewestSerial(), 1u);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(SamePixels(stage.m_frames.Current(), shown));
    EXPECT_NE(stats.TakeLine(1'000'000'000, 0.0).find(" dropped=4"), std::string::npos);
    // The next good frame goes on as usual.
    HandOffJpegFrame(stage.m_grabCB, decoder, good.data(), good.size());
    EXPECT_EQ(stage.m_frames.NewestSerial(), 2u);
}

// The view holds one frame, the tracking worker an older one, and a newer
// one waits unread when a corrupt frame comes, one that writes rows before
// its data turns bad: it is skipped alone, counted as dropped once, and the
// newer frame is shown next, whole. (A frame that may fail so is never
// written over the unread newest one: while the readers hold both other
// images, it is the frame left out.)
TEST(JpegHandOff, ACorruptFrameWhileBothReadersHoldCostsNoOtherFrame) {
    constexpr int kW = 48, kH = 32;
    OverlayStage stage;
    ASSERT_TRUE(ConnectGrabFormat(stage, kW, -kH));
    ASSERT_TRUE(stage.m_frames.Create(kW, -kH));
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    FrameStats stats(0, 0.0);
    stage.m_grabCB.m_pStats = &stats;
    JpegFrameDecoder decoder;
    std::vector<uint8_t> good[3];
    for (uint32_t i = 0; i < 3; ++i) good[i] = Encode(CameraPicture(kW, kH, 40 + i), kW, kH, TJSAMP_422);
    std::vector<uint8_t> corrupt = good[0];  // the scan's second half overwritten, the end marker kept
    for (size_t i = corrupt.size() / 2; i + 2 < corrupt.size(); ++i) corrupt[i] = uint8_t(i * 37);
    CImage scratch, before;
    ASSERT_TRUE(scratch.Create(kW, -kH, 24));
    Duplicate(scratch, before);
    ASSERT_FALSE(decoder.Decode(scratch, corrupt.data(), corrupt.size(), 0));
    ASSERT_FALSE(SamePixels(scratch, before));  // it wrote part of itself

    HandOffJpegFrame(stage.m_grabCB, decoder, good[0].data(), good[0].size());
    stage.m_frames.Current();
    const CameraFrames::Hold lent = stage.m_frames.HoldCurrent();
    HandOffJpegFrame(stage.m_grabCB, decoder, good[1].data(), good[1].size());
    stage.m_frames.Current();
    HandOffJpegFrame(stage.m_grabCB, decoder, good[2].data(), good[2].size());
    CImage newest;
    ASSERT_TRUE(newest.Create(kW, -kH, 24));
    ASSERT_TRUE(decoder.Decode(newest, good[2].data(), good[2].size(), 0));
    HandOffJpegFrame(stage.m_grabCB, decoder, corrupt.data(), corrupt.size());
    EXPECT_TRUE(SamePixels(stage.m_frames.Current(), newest));
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 3u);
    HandOffJpegFrame(stage.m_grabCB, decoder, good[0].data(), good[0].size());
    EXPECT_TRUE(SamePixels(stage.m_frames.Current(), lent.Image()));
    EXPECT_EQ(stage.m_frames.CurrentSerial(), 4u);
    EXPECT_EQ(stats.TakeLine(1'000'000'000, 0.0), "mirasoku-stats camera=4.0 shown=0.0 dropped=1 cpu=0.0");
    // Frozen, a frame left out so is left on purpose: not dropped.
    HandOffJpegFrame(stage.m_grabCB, decoder, good[1].data(), good[1].size());
    stage.m_frames.SetFrozen(true);
    HandOffJpegFrame(stage.m_grabCB, decoder, good[2].data(), good[2].size());
    EXPECT_EQ(stage.m_frames.NewestSerial(), 5u);
    EXPECT_EQ(stats.TakeLine(2'000'000'000, 0.0), "mirasoku-stats camera=1.0 shown=0.0 dropped=0 cpu=0.0");
}

}  // namespace
