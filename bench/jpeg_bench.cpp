// A Motion-JPEG camera frame (4:2:2, as webcams send them, quality 85, a
// textured picture: light, colour, noise and sharp colour edges) made into
// the 24-bit camera image, per frame at 1920x1080 and 3840x2160:
//   gst_jpegdec           the way before: jpegdec in a GStreamer pipeline
//                         (appsrc ! jpegdec ! appsink) hands out 4:2:0
//                         planes, which the hand-off converts
//                         (ConvertYuvToCamera);
//   planes_then_convert   the same two passes without GStreamer: TurboJPEG
//                         decodes to planes, the hand-off converts them;
//   turbojpeg_bgr         the program's decoder, straight into the camera
//                         image (JpegFrameDecoder), as delivered and mirrored.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture/JpegFrame.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"

namespace {

// JFIF's luma weights for red and blue; green takes the remaining 0.587. Both benchmarks that
// convert planes pass this matrix, so their second pass is the same work.
const YuvMatrix kJfif = MakeYuvMatrix(0.299, 0.114, true);

// The frame of w x h, made once per size.
const std::vector<uint8_t>& CameraJpeg(int w, int h) {
    // Map nodes stay put as further sizes are added, so the references handed out earlier remain
    // valid.
    static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
    // A size asked for the first time gets an empty vector here, and empty is what marks it as not
    // yet made.
    auto& jpeg = frames[{w, h}];
    if (!jpeg.empty()) return jpeg;
    // The waves are tabulated by column, row and diagonal, so the pixel loop calls no sine. For
    // 1920x1080 the diagonal table has 3000 entries, and the greatest index used is 1919 + 1079 =
    // 2998.
    std::vector<float> sx(w), cx(w), sxy(size_t(w) + h), cy(h);
    for (int x = 0; x < w; ++x) sx[x] = std::sin(x / 37.0f), cx[x] = std::cos(x / 51.0f);
    for (int y = 0; y < h; ++y) cy[y] = std::cos(y / 23.0f);
    for (int i = 0; i < w + h; ++i) sxy[i] = std::sin(i / 29.0f);
    std::vector<uint8_t> px(size_t(w) * h * 3);
    // The fixed seed gives the same picture, and so the same work, on every run.
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int bgr[3] = {int(120 + 90 * sx[x] * cy[y]), int(110 + 70 * cx[x] * cy[y]), int(140 + 80 * sxy[x + y])};
            // Tiles of 40 pixels whose column and row add up to a multiple of 7 turn red. At x =
            // 40, y = 240 that is 1 + 6 = 7.
            if ((x / 40 + y / 40) % 7 == 0) bgr[0] = 40, bgr[1] = 60, bgr[2] = 220;
            const uint32_t r = rng();
            // Brightness noise from -12 to 12, shared by the three channels.
            const int noise = int(r % 25) - 12;
            uint8_t* d = &px[(size_t(y) * w + x) * 3];
            // Higher bits of the same random number give each channel its own -4 to 4. The shift
            // by at least 8 keeps the value positive as an int, so the remainder is never
            // negative. The brightest case, 220 + 12 + 4 = 236, still fits a byte.
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(std::clamp(bgr[c] + noise + int(r >> (8 + 4 * c)) % 9 - 4, 0, 255));
        }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // With a null buffer and no flags TurboJPEG allocates the output itself, which is why it goes
    // back through tjFree once copied.
    if (tjCompress2(encoder, px.data(), w, w * 3, h, TJPF_BGR, &bytes, &size, TJSAMP_422, 85, 0) != 0) {
        std::fprintf(stderr, "encoding the test frame failed: %s\n", tjGetErrorStr2(encoder));
        std::abort();
    }
    jpeg.assign(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(encoder);
    return jpeg;
}

void Label(benchmark::State& state, const std::vector<uint8_t>& jpeg) {
    state.SetLabel(std::to_string(jpeg.size() / 1024) + " KiB frame");
}

// appsrc ! jpegdec ! appsink, one frame pushed and its decoded sample pulled
// at a time.
class GstJpegDec {
public:
    GstJpegDec(int w, int h) {
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        // sync=false hands samples out as soon as they are decoded; otherwise the sink would wait
        // for their timestamps and hold the loop to 30 frames a second. The I420 filter fixes the
        // layout that Decode checks for.
        m_pipeline = gst_parse_launch(
            "appsrc name=src format=time ! jpegdec ! video/x-raw,format=I420 ! appsink name=sink sync=false", &error);
        if (m_pipeline == nullptr) {
            std::fprintf(stderr, "no pipeline: %s\n", error != nullptr ? error->message : "");
            std::abort();
        }
        // Both lookups return a reference of their own, which the destructor gives back.
        m_src = gst_bin_get_by_name(GST_BIN(m_pipeline), "src");
        m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "sink");
        // The caps declare whole, already parsed images, since a pushed buffer holds exactly one.
        GstCaps* caps = gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, "framerate",
                                            GST_TYPE_FRACTION, 30, 1, "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(m_src), caps);
        gst_caps_unref(caps);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~GstJpegDec() {
        // The pipeline has to stop before the references go, as its streaming threads still use
        // the elements until then.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_src);
        gst_object_unref(m_sink);
        gst_object_unref(m_pipeline);
    }
    // The frame decoded; `use` gets its planes.
    template <class Use>
    bool Decode(const std::vector<uint8_t>& jpeg, Use&& use) {
        // Wraps the bytes without copying or owning them, so the vector must outlive the
        // pipeline's use of it. CameraJpeg's static map sees to that.
        GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(jpeg.data()),
                                                        jpeg.size(), 0, jpeg.size(), nullptr, nullptr);
        // Multiplying before dividing keeps rounding from adding up: frame 1 is at 33333333 ns and
        // frame 30 at exactly one second.
        GST_BUFFER_PTS(buffer) = m_frames * GST_SECOND / 30;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
        ++m_frames;
        // The push takes over the buffer, so it is not unreferenced here.
        if (gst_app_src_push_buffer(GST_APP_SRC(m_src), buffer) != GST_FLOW_OK) return false;
        // Blocks until the decoded frame arrives; null means the stream ended or stopped.
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(m_sink));
        if (sample == nullptr) return false;
        GstVideoInfo info;
        GstVideoFrame frame;
        // Mapping comes last in the chain, so ok also tells that there is a mapping to undo.
        bool ok = gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                  GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420 &&
                  gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
        if (ok) {
            const auto plane = [&](int i) {
                return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
            };
            const auto stride = [&](int i) { return size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i)); };
            // The plane pointers hold only until the unmap below, so the callback must finish with
            // them before it returns. Strides come from the frame because rows may be padded.
            use(YuvPlanes{plane(0), plane(1), plane(2), stride(0), stride(1), stride(2), GST_VIDEO_FRAME_WIDTH(&frame),
                          GST_VIDEO_FRAME_HEIGHT(&frame)});
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
        return ok;
    }

private:
    GstElement* m_pipeline = nullptr;
    GstElement* m_src = nullptr;
    GstElement* m_sink = nullptr;
    uint64_t m_frames = 0;
};

void JpegToCamera_gst_jpegdec(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t>& jpeg = CameraJpeg(w, h);
    GstJpegDec decoder(w, h);
    CImage camera;
    // Negative height asks for a top-down bitmap. It is created once, outside the timed loop.
    camera.Create(w, -h, 24);
    for (auto _ : state) {
        const bool ok = decoder.Decode(
            jpeg, [&](const YuvPlanes& planes) { ConvertYuvToCamera(camera, planes, kJfif, FrameAsDelivered); });
        if (!ok) {
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            state.SkipWithError("jpegdec gave no 4:2:0 frame");
            break;
        }
        // Makes the compiler treat the pixels as read, so the writes cannot be dropped.
        benchmark::DoNotOptimize(camera.GetStorage());
        benchmark::ClobberMemory();
    }
    Label(state, jpeg);
}
// Real time counts here because decoding runs on the pipeline's own threads, which this thread's
// CPU time would miss.
BENCHMARK(JpegToCamera_gst_jpegdec)
    ->Name("JpegToCamera/gst_jpegdec")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// TurboJPEG's planes of the frame (4:2:2: chroma at half the width, full
// height), every other chroma row taken as the 4:2:0 planes the conversion
// reads.
void JpegToCamera_planes_then_convert(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t>& jpeg = CameraJpeg(w, h);
    tjhandle decoder = tjInitDecompress();
    const int cw = tjPlaneWidth(1, w, TJSAMP_422), ch = tjPlaneHeight(1, h, TJSAMP_422);
    // The luma plane is exactly w wide, which relies on an even width: TurboJPEG pads 4:2:2 luma
    // to a multiple of two.
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(u.size());
    unsigned char* planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {w, cw, cw};
    // Doubling the chroma stride skips alternate rows. At 1920x1080 the planes are 960x1080, and
    // chroma row k of the 4:2:0 view is decoded row 2k, at k * 1920 bytes.
    const YuvPlanes frame{y.data(), u.data(), v.data(), size_t(w), size_t(2 * cw), size_t(2 * cw), w, h};
    CImage camera;
    camera.Create(w, -h, 24);
    for (auto _ : state) {
        // Writes with the undoubled strides, so all chroma rows are decoded although the
        // conversion reads half of them.
        if (tjDecompressToYUVPlanes(decoder, jpeg.data(), jpeg.size(), planes, w, strides, h, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(decoder));
            break;
        }
        ConvertYuvToCamera(camera, frame, kJfif, FrameAsDelivered);
        benchmark::DoNotOptimize(camera.GetStorage());
        benchmark::ClobberMemory();
    }
    tjDestroy(decoder);
    Label(state, jpeg);
}
BENCHMARK(JpegToCamera_planes_then_convert)
    ->Name("JpegToCamera/planes_then_convert")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void RunTurboJpeg(benchmark::State& state, uint32_t orientation) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t>& jpeg = CameraJpeg(w, h);
    // One decoder serves all iterations, so its construction is not timed.
    JpegFrameDecoder decoder;
    CImage camera;
    camera.Create(w, -h, 24);
    for (auto _ : state) {
        if (!decoder.Decode(camera, jpeg.data(), jpeg.size(), orientation)) {
            state.SkipWithError("the frame was refused");
            break;
        }
        benchmark::DoNotOptimize(camera.GetStorage());
        benchmark::ClobberMemory();
    }
    Label(state, jpeg);
}

void JpegToCamera_turbojpeg_bgr(benchmark::State& state) { RunTurboJpeg(state, FrameAsDelivered); }
BENCHMARK(JpegToCamera_turbojpeg_bgr)
    ->Name("JpegToCamera/turbojpeg_bgr")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Same frame and loop as the delivered case, so the difference in time is the cost of mirroring.
void JpegToCamera_turbojpeg_bgr_mirrored(benchmark::State& state) { RunTurboJpeg(state, FrameMirrored); }
BENCHMARK(JpegToCamera_turbojpeg_bgr_mirrored)
    ->Name("JpegToCamera/turbojpeg_bgr_mirrored")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
