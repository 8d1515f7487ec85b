// The recording's CPU on a camera file, for bench/recording_cpu.sh:
//   recording_cpu <file.avi> off|record [mp4|webm]
//   recording_cpu tail [mp4|webm]   prints the format's encoder and muxer
//   recording_cpu idle              a time-lapse between its frames: the CPU
//                                   of 10 s after one 1080p frame
// decodes the Motion-JPEG file as the camera would deliver it and, with
// "record", records its frames as the program does: the recorder's pacing on
// the frames' times, a copy of each frame taken, pushed to the encoder (again
// until taken: every frame the pacing takes is encoded, as in the peer
// pipeline). Prints the process's CPU seconds and the frames recorded.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"
#include "common/FrameStats.h"
#include "output/Recorder.h"

namespace {

// A copy of the frame in a picture nobody holds any more (the clean output's
// way of reusing its copies).
std::shared_ptr<CImage> CopyOf(const GstVideoFrame& frame, std::vector<std::shared_ptr<CImage>>& pool) {
    const int w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
    std::shared_ptr<CImage> picture;
    for (const auto& p : pool) {
        if (p.use_count() == 1) picture = p;
    }
    if (!picture) {
        picture = std::make_shared<CImage>();
        picture->Create(w, -h, 32, CImage::createUncleared);
        pool.push_back(picture);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(picture->GetBits() + ptrdiff_t{y} * picture->GetPitch(),
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                        ptrdiff_t{y} * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                    size_t(w) * 4);
    return picture;
}

int Idle() {
    if (!EnsureGstInit()) return 2;
    const auto folder = std::filesystem::temp_directory_path() / ("recording_idle_" + std::to_string(getpid()));
    RecordingRequest request;
    request.folder = folder.string();
    request.timeLapseS = 30;
    request.width = 1920;
    request.height = 1080;
    std::string error;
    auto recorder = Recorder::Start(request, nullptr, error, nullptr);
    if (!recorder) return 1;
    auto picture = std::make_shared<CImage>();
    picture->Create(1920, -1080, 32);
    if (const auto stamp = recorder->Take(FrameStats::NowNs())) recorder->Push(picture, *stamp);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the frame encoded
    const double before = FrameStats::ProcessCpuSeconds();
    for (int i = 0; i < 10 * 60; ++i) {  // a 60 Hz camera's frames offered, none taken
        recorder->Wants(FrameStats::NowNs());
        std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    }
    std::printf("idle_cpu_percent=%.3f\n", (FrameStats::ProcessCpuSeconds() - before) / 10.0 * 100.0);
    recorder->Finish();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "tail") {
        const bool webm = argc > 2 && std::string(argv[2]) == "webm";
        std::printf("%s\n", InfoOf(webm ? RecordingFormat::WebmVp8 : RecordingFormat::Mp4H264).tail);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "idle") return Idle();
    if (argc < 3 || !EnsureGstInit()) return 2;
    const bool record = std::string(argv[2]) == "record";
    const bool webm = argc > 3 && std::string(argv[3]) == "webm";
    const std::string description = std::string("filesrc location=\"") + argv[1] +
                                    "\" ! avidemux ! jpegdec ! videoconvert ! video/x-raw,format=BGRx ! "
                                    "appsink name=sink sync=false max-buffers=2";
    GstElementPtr pipeline = OwnElement(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) return 2;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);

    const auto folder = std::filesystem::temp_directory_path() / ("recording_cpu_" + std::to_string(getpid()));
    std::unique_ptr<Recorder> recorder;
    std::vector<std::shared_ptr<CImage>> pool;
    uint64_t camera = 0, again = 0;
    while (GstSamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND)}) {
        ++camera;
        GstVideoInfo info;
        GstVideoFrame frame;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()));
        if (!record || !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) continue;
        if (!recorder) {
            RecordingRequest request;
            request.folder = folder.string();
            request.format = webm ? RecordingFormat::WebmVp8 : RecordingFormat::Mp4H264;
            request.width = GST_VIDEO_INFO_WIDTH(&info);
            request.height = GST_VIDEO_INFO_HEIGHT(&info);
            std::string error;
            recorder = Recorder::Start(request, nullptr, error, nullptr);
            if (!recorder) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        const auto clock = static_cast<int64_t>(GST_BUFFER_PTS(gst_sample_get_buffer(sample.get())));
        if (const auto stamp = recorder->Take(clock)) {
            const auto picture = CopyOf(frame, pool);
            for (const uint64_t written = recorder->Written(); recorder->Written() == written; ++again) {
                recorder->Push(picture, *stamp);
                if (recorder->Written() == written) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        gst_video_frame_unmap(&frame);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const uint64_t recorded = recorder ? recorder->Written() : 0;
    if (recorder) recorder->Finish();
    std::filesystem::remove_all(folder);
    std::printf("cpu=%.3f camera=%llu recorded=%llu\n", FrameStats::ProcessCpuSeconds(),
                static_cast<unsigned long long>(camera), static_cast<unsigned long long>(recorded));
    (void)again;
    return 0;
}
