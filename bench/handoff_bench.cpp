// The frame hand-off per 1920x1080 frame as the pipeline delivers it (32-bit
// blue, green, red, unused): the program's BufferCB (claim, one copy that drops
// the fourth byte, release) against the plain loop doing the same copy, and a
// memcpy of the 24-bit result's bytes, the least any hand-off can do.
//
// HandOffYuv: a Motion-JPEG frame as the decoder hands it out (4:2:0 planes,
// full-range BT.601) converted into the 24-bit camera image: the program's
// hand-off, the plain loop of the same formula, GStreamer's own converter
// making the same 24-bit picture, and the way before (the converter making
// 32-bit pixels on the streaming thread, then the hand-off's copy).
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "capture/GrabCB.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "IsaArgs.h"
#include "stage/OverlayStage.h"

namespace {

// Times ways of getting one camera frame into the 24-bit picture. Each benchmark builds its source
// frame, target image and tables before the timed loop, so an iteration holds just the copy or
// conversion. The HandOff group starts from a constant 32-bit frame, the HandOffYuv group from
// planar 4:2:0 data. The program variants go through the stage's grab callback and its frame
// store, which must be connected, created and linked in that order, while the set variants call
// the copy or conversion directly with chosen kernels. Results are wall time, so work on other
// threads counts too.
constexpr int kW = 1920, kH = 1080;

// The program's hand-off, with the picture turned as `orientation` says (the
// view's mirror and flip toggles) or as delivered.
void RunHandOff(benchmark::State& state, uint32_t orientation) {
    OverlayStage stage;
    ConnectGrabFormat(stage, kW, -kH, 32);
    stage.m_frames.Create(kW, -kH);
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    stage.m_grabCB.m_nOrientation = orientation;
    std::vector<uint8_t> frame(size_t{kW} * 4 * kH, 0x5a);  // rows of 32-bit pixels need no padding
    for (auto _ : state) {
        BufferCB(stage.m_grabCB, frame.data(), frame.size());
        benchmark::DoNotOptimize(stage.m_frames.Current().GetStorage());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void HandOff_program(benchmark::State& state) { RunHandOff(state, FrameAsDelivered); }
BENCHMARK(HandOff_program)->Name("HandOff/program")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Differs from HandOff_program in the orientation alone, so the gap between the two is the cost of
// mirroring.
void HandOff_mirrored(benchmark::State& state) { RunHandOff(state, FrameMirrored); }
BENCHMARK(HandOff_mirrored)->Name("HandOff/mirrored")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hand-off's copy alone with one set's kernels.
void HandOff_set(benchmark::State& state) {
    Isa isa;
    // When SetOf reports no usable set, isa is not to be read, so the function leaves before the
    // kernel lookup.
    if (!SetOf(state, isa)) return;
    const CaptureKernels& kernels = KernelsFor<CaptureKernels>(isa);
    CImage camera;
    camera.Create(kW, -kH, 24);
    std::vector<uint8_t> frame(size_t{kW} * 4 * kH, 0x5a);
    for (auto _ : state) {
        // Calls the copy without BufferCB, so claiming and releasing a frame are not in this time.
        CopyFrameToCamera(camera, frame.data(), frame.size(), 0, 4, FrameAsDelivered, kernels);
        benchmark::DoNotOptimize(camera.GetStorage());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(HandOff_set)->Name("HandOff/set")->Apply(EverySet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_plain(benchmark::State& state) {
    // The source has 1920 * 4 * 1080 = 8294400 bytes, the target 1920 * 3 * 1080 = 6220800. Target
    // rows are 5760 bytes, already a multiple of four, so they need no DIB padding.
    std::vector<uint8_t> frame(size_t{kW} * 4 * kH, 0x5a), camera(size_t{kW} * 3 * kH);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            const uint8_t* s = frame.data() + size_t(y) * kW * 4;
            uint8_t* d = camera.data() + size_t(y) * kW * 3;
            // The source pointer steps by four and the target by three, which leaves the fourth
            // byte of a pixel unread.
            for (int x = 0; x < kW; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(HandOff_plain)->Name("HandOff/plain")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_memcpy(benchmark::State& state) {
    const size_t bytes = size_t{kW} * 3 * kH;
    std::vector<uint8_t> frame(bytes, 0x5a), camera(bytes);
    for (auto _ : state) {
        std::memcpy(camera.data(), frame.data(), bytes);
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
    // Counts the 24-bit bytes, whereas the other HandOff variants count the 32-bit source. Compare
    // times, not bytes per second, across them.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(HandOff_memcpy)->Name("HandOff/memcpy")->Unit(benchmark::kMicrosecond)->UseRealTime();

// One 1920x1080 frame of 4:2:0 planes with camera-like content: smooth light
// with a little noise.
struct YuvScene {
    std::vector<uint8_t> y, u, v;
    // Holds raw pointers into y, u and v above, so a copied scene would still point at the
    // original's planes.
    YuvPlanes planes;
    // The chroma planes are 960 x 540. v takes its size from u, which works because u is declared,
    // and so initialised, first.
    YuvScene() : y(size_t{kW} * kH), u(size_t{kW / 2} * (kH / 2)), v(u.size()) {
        // A fixed seed gives the same noise on each run and for each variant.
        std::mt19937 rng(3);
        for (int r = 0; r < kH; ++r) {
            for (int c = 0; c < kW; ++c) y[size_t(r) * kW + c] = uint8_t((r + c) / 12 + rng() % 16);
        }
        // u runs through 96 to 159 and v through 160 down to 113, so both chroma terms vary along
        // a row.
        for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(96 + i % 64), v[i] = uint8_t(160 - i % 48);
        planes = {y.data(), u.data(), v.data(), kW, kW / 2, kW / 2, kW, kH};
    }
};

void HandOffYuv_program(benchmark::State& state) {
    const YuvScene scene;
    OverlayStage stage;
    ConnectGrabFormat(stage, kW, -kH, 32);
    stage.m_frames.Create(kW, -kH);
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    // 0.299 and 0.114 are the BT.601 weights of red and blue; green takes the remaining 0.587. The
    // flag selects full range, as JPEG uses.
    const YuvMatrix jpeg = MakeYuvMatrix(0.299, 0.114, true);
    for (auto _ : state) {
        HandOffYuvFrame(stage.m_grabCB, scene.planes, jpeg);
        benchmark::DoNotOptimize(stage.m_frames.Current().GetStorage());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HandOffYuv_program)->Name("HandOffYuv/program")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The conversion alone with one set's kernels.
void HandOffYuv_set(benchmark::State& state) {
    Isa isa;
    if (!SetOf(state, isa)) return;
    const CaptureKernels& kernels = KernelsFor<CaptureKernels>(isa);
    const YuvScene scene;
    CImage camera;
    camera.Create(kW, -kH, 24);
    const YuvMatrix jpeg = MakeYuvMatrix(0.299, 0.114, true);
    for (auto _ : state) {
        ConvertYuvToCamera(camera, scene.planes, jpeg, FrameAsDelivered, kernels);
        benchmark::DoNotOptimize(camera.GetStorage());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HandOffYuv_set)->Name("HandOffYuv/set")->Apply(EverySet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOffYuv_plain(benchmark::State& state) {
    const YuvScene scene;
    const YuvMatrix m = MakeYuvMatrix(0.299, 0.114, true);
    std::vector<uint8_t> camera(size_t{kW} * 3 * kH);
    const auto high = [](int a, int k) { return (a * k + 16384) >> 15; };
    const auto byte = [](int a) {
        return static_cast<uint8_t>(std::clamp((std::clamp(a, -32768, 32767) + 32) >> 6, 0, 255));
    };
    const auto sat = [](int a) { return std::clamp(a, -32768, 32767); };
    for (auto _ : state) {
        for (int r = 0; r < kH; ++r) {
            const uint8_t* y = scene.y.data() + size_t(r) * kW;
            const uint8_t* u = scene.u.data() + size_t(r / 2) * (kW / 2);
            const uint8_t* v = scene.v.data() + size_t(r / 2) * (kW / 2);
            uint8_t* d = camera.data() + size_t(r) * kW * 3;
            for (int c = 0; c < kW; ++c, d += 3) {
                const int luma = high((y[c] - m.yOffset) * 128, m.kY);
                const int cb = (u[c / 2] - 128) * 256, cr = (v[c / 2] - 128) * 256;
                d[2] = byte(sat(luma + high(cr, m.kRV)));
                d[1] = byte(sat(sat(luma - high(cb, m.kGU)) - high(cr, m.kGV)));
                d[0] = byte(sat(luma + high(cb, m.kBU)));
            }
        }
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HandOffYuv_plain)->Name("HandOffYuv/plain")->Unit(benchmark::kMicrosecond)->UseRealTime();

// GStreamer's converter from the scene's planes to `format`, run per frame.
class GstConversion {
public:
    explicit GstConversion(GstVideoFormat format) {
        gst_init(nullptr, nullptr);
        gst_video_info_set_format(&m_in, GST_VIDEO_FORMAT_I420, kW, kH);
        // Set after gst_video_info_set_format, which fills in default colorimetry for the size,
        // and before the converter is made, which takes its matrix from these infos.
        m_in.colorimetry.range = GST_VIDEO_COLOR_RANGE_0_255;
        m_in.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
        gst_video_info_set_format(&m_out, format, kW, kH);
        // The null config leaves the converter's defaults, which include running on one thread.
        m_converter = gst_video_converter_new(&m_in, &m_out, nullptr);
        m_inBuffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&m_in), nullptr);
        m_outBuffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&m_out), nullptr);
        // Fills luma and chroma alike with 0x60, so the input is one flat colour.
        gst_buffer_memset(m_inBuffer, 0, 0x60, GST_VIDEO_INFO_SIZE(&m_in));
    }
    // Releases what the constructor made. The pointers are owned, so an instance must not be
    // copied.
    ~GstConversion() {
        gst_video_converter_free(m_converter);
        gst_buffer_unref(m_inBuffer);
        gst_buffer_unref(m_outBuffer);
    }
    // The converted frame's first plane and its stride, while `use` runs.
    template <class Use>
    void Convert(Use&& use) {
        GstVideoFrame in, out;
        gst_video_frame_map(&in, &m_in, m_inBuffer, GST_MAP_READ);
        gst_video_frame_map(&out, &m_out, m_outBuffer, GST_MAP_WRITE);
        gst_video_converter_frame(m_converter, &in, &out);
        // The pointer is valid until the unmap below, so use must finish with the pixels before it
        // returns. Mapping and unmapping are part of the measured time.
        use(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)), GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
        gst_video_frame_unmap(&out);
        gst_video_frame_unmap(&in);
    }

private:
    GstVideoInfo m_in, m_out;
    GstVideoConverter* m_converter = nullptr;
    GstBuffer* m_inBuffer = nullptr;
    GstBuffer* m_outBuffer = nullptr;
};

void HandOffYuv_gstreamer(benchmark::State& state) {
    GstConversion conversion(GST_VIDEO_FORMAT_BGR);
    for (auto _ : state) {
        conversion.Convert([](const uint8_t* bits, int) { benchmark::DoNotOptimize(bits); });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HandOffYuv_gstreamer)->Name("HandOffYuv/gstreamer")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOffYuv_before(benchmark::State& state) {
    GstConversion conversion(GST_VIDEO_FORMAT_BGRx);
    OverlayStage stage;
    ConnectGrabFormat(stage, kW, -kH, 32);
    stage.m_frames.Create(kW, -kH);
    stage.m_grabCB.m_pFrames = &stage.m_frames;
    for (auto _ : state) {
        conversion.Convert([&](const uint8_t* bits, int stride) {
            BufferCB(stage.m_grabCB, bits, size_t(stride) * kH, size_t(stride));
        });
        benchmark::DoNotOptimize(stage.m_frames.Current().GetStorage());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HandOffYuv_before)->Name("HandOffYuv/before")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
