// Helpers of the output tests: pictures to push, and files decoded back.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
// scene looks like to an encoder, and different in every frame.
inline std::shared_ptr<CImage> TestPicture(int width, int height, int index) {
    auto picture = std::make_shared<CImage>();
    picture->Create(width, -height, 32);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->GetBits() + ptrdiff_t{y} * picture->GetPitch();
        for (int x = 0; x < width; ++x) {
            const double u = (x + 3.0 * index) / 23.0, v = (y + 2.0 * index) / 17.0;
            row[4 * x + 0] = static_cast<uint8_t>(128 + 70 * std::sin(u) * std::cos(v));
            row[4 * x + 1] = static_cast<uint8_t>(128 + 70 * std::cos(u * 0.7 + v));
            row[4 * x + 2] = static_cast<uint8_t>(128 + 70 * std::sin(v * 1.3 - u * 0.4));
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

// Every frame of a video file, as 32-bit BGRx; `error` holds GStreamer's
// error when decoding stopped on one.
inline std::vector<DecodedFrame> DecodeFile(const std::filesystem::path& file, std::string* error = nullptr) {
    std::vector<DecodedFrame> frames;
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    const std::string description = std::string("uridecodebin uri=\"") + uri +
                                    "\" ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false";
    g_free(uri);
    GstElementPtr pipeline = OwnElement(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) return frames;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    while (GstSamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND)}) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
        DecodedFrame frame;
        gst_structure_get_int(caps, "width", &frame.width);
        gst_structure_get_int(caps, "height", &frame.height);
        frame.ptsNs = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // videoconvert's rows are packed for 32-bit pixels
        frame.bgrx.assign(map.data, map.data + std::min<size_t>(map.size, size_t(frame.width) * frame.height * 4));
        gst_buffer_unmap(buffer, &map);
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
