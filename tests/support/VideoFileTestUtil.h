// Helpers of the output tests: pictures to push, and files decoded back.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"
#include "image/CImage.h"

// A folder of its own for one test, removed with it; tests of other builds
// on the machine share the temporary folder.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
};

// Picture `index` of a moving smooth pattern, 32-bit top-down: what a camera
// scene looks like to an encoder (the detail in its brightness, gentler
// colours), and different in every frame.
inline std::shared_ptr<CImage> TestPicture(int width, int height, int index) {
    auto picture = std::make_shared<CImage>();
    picture->Create(width, -height, 32);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->GetBits() + ptrdiff_t{y} * picture->GetPitch();
        for (int x = 0; x < width; ++x) {
            const double u = (x + 3.0 * index) / 13.0, v = (y + 2.0 * index) / 11.0;
            const double light = 120 + 60 * std::sin(u) * std::cos(v) + 30 * std::cos(0.3 * u + 0.5 * v);
            row[4 * x + 0] = static_cast<uint8_t>(light + 25 * std::sin(v * 0.2));
            row[4 * x + 1] = static_cast<uint8_t>(light);
            row[4 * x + 2] = static_cast<uint8_t>(light + 25 * std::cos(u * 0.15));
            row[4 * x + 3] = 0;
        }
    }
    return picture;
}

struct DecodedFrame {
    int64_t ptsNs = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;  // rows of width * 4 bytes
};

// 32-bit BGRx rows of a mapped frame: a copy of BGRx, or I420 turned into RGB
// by the colorimetry's own matrix in floating point. GStreamer's videoconvert
// rounds each way to a few levels below (about 37 dB alone): the decoding
// side of the tests must not hide how close the file is to its pictures.
inline std::vector<uint8_t> ToBgrx(const GstVideoFrame& frame) {
    const int w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    if (GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_BGRx) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.data() + size_t(y) * w * 4,
                        static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                            ptrdiff_t{y} * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                        size_t(w) * 4);
        return out;
    }
    double kr = 0.299, kb = 0.114;
    gst_video_color_matrix_get_Kr_Kb(frame.info.colorimetry.matrix, &kr, &kb);
    const bool full = frame.info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    auto plane = [&](int p, int x, int y) {
        return static_cast<const uint8_t*>(
            GST_VIDEO_FRAME_PLANE_DATA(&frame, p))[ptrdiff_t{y} * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p) + x];
    };
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double luma = full ? plane(0, x, y) / 255.0 : (plane(0, x, y) - 16) / 219.0;
            const double pb = (plane(1, x / 2, y / 2) - 128) / (full ? 255.0 : 224.0);
            const double pr = (plane(2, x / 2, y / 2) - 128) / (full ? 255.0 : 224.0);
            const double r = luma + 2 * (1 - kr) * pr, b = luma + 2 * (1 - kb) * pb;
            const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
            uint8_t* px = out.data() + (size_t(y) * w + x) * 4;
            px[0] = byte(b);
            px[1] = byte(g);
            px[2] = byte(r);
            px[3] = 0;
        }
    }
    return out;
}

// Every frame of a video file, as 32-bit BGRx, taken from the decoder as
// `format` (I420 or BGRx); `error` holds GStreamer's error when decoding
// stopped on one.
inline std::vector<DecodedFrame> DecodeFile(const std::filesystem::path& file, std::string* error = nullptr,
                                            const char* format = "I420") {
    std::vector<DecodedFrame> frames;
    if (!EnsureGstInit()) return frames;
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    const std::string description = std::string("uridecodebin uri=\"") + uri +
                                    "\" ! videoconvert ! video/x-raw,format=" + format +
                                    " ! appsink name=sink sync=false";
    g_free(uri);
    GstElementPtr pipeline = OwnElement(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) return frames;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    while (GstSamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND)}) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstVideoInfo info;
        GstVideoFrame mapped;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())) ||
            !gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ))
            break;
        DecodedFrame frame;
        frame.width = GST_VIDEO_INFO_WIDTH(&info);
        frame.height = GST_VIDEO_INFO_HEIGHT(&info);
        frame.ptsNs = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
        frame.bgrx = ToBgrx(mapped);
        gst_video_frame_unmap(&mapped);
        frames.push_back(std::move(frame));
    }
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    if (GstMessagePtr message{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)}; message && error != nullptr) {
        GError* e = nullptr;
        gst_message_parse_error(message.get(), &e, nullptr);
        *error = e != nullptr ? e->message : "?";
        g_clear_error(&e);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return frames;
}

// PSNR in dB of a decoded frame against a picture of the same size, over the
// three colour bytes.
inline double Psnr(const DecodedFrame& frame, const CImage& picture) {
    if (frame.width != picture.GetWidth() || frame.height != picture.GetHeight()) return 0.0;
    double sum = 0;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* a = frame.bgrx.data() + size_t(y) * frame.width * 4;
        const uint8_t* b = picture.GetBits() + ptrdiff_t{y} * picture.GetPitch();
        for (int i = 0; i < frame.width * 4; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(frame.width) * frame.height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
