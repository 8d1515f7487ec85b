// A recording process for the tests that must end one from outside:
//   record_child <folder> <format> [file-size-limit]
// records TestPicture frames at 320 x 240, stamped 1/30 s apart, and prints
// "written N" after each frame the recorder took, until it is killed or,
// with a file size limit (the disk filling up), its recording fails: then
// it prints "failed <noSpace> <GStreamer's message>" and "finished <0|1>".
//   record_child <folder> missing
// hides x264enc from GStreamer and prints the recorder's refusal.
#include <gst/gst.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/VideoFileTestUtil.h"
#include "capture/CameraCommand.h"
#include "output/Recorder.h"

int main(int argc, char** argv) {
    if (argc < 3 || !EnsureGstInit()) return 2;
    RecordingRequest request;
    request.folder = argv[1];
    request.width = 320;
    request.height = 240;
    if (std::string(argv[2]) == "missing") {
        GstRegistry* registry = gst_registry_get();
        GstPluginFeature* x264 = gst_registry_lookup_feature(registry, "x264enc");
        if (x264 != nullptr) {
            gst_registry_remove_feature(registry, x264);
            gst_object_unref(x264);
        }
        std::string error;
        const auto recorder = Recorder::Start(request, nullptr, error, nullptr);
        std::printf("refused %d %s\n", recorder ? 0 : 1, error.c_str());
        return 0;
    }
    request.format = static_cast<RecordingFormat>(std::atoi(argv[2]));
    if (argc > 3) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit limit{rlim_t(std::atol(argv[3])), rlim_t(std::atol(argv[3]))};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::optional<OutputFailure> failure;
    std::string error;
    auto recorder = Recorder::Start(
        request, [&](const OutputFailure& f) { failure = f; }, error, nullptr);
    if (!recorder) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("path %s\n", recorder->Path().c_str());
    std::fflush(stdout);
    for (int i = 0; !failure; ++i) {
        const auto picture = TestPicture(320, 240, i);
        const int64_t stamp = int64_t(i) * 1'000'000'000 / 30;
        // a frame the encoder had no room for is offered again: every stamp is in the file
        for (uint64_t written = recorder->Written(); recorder->Written() == written && !failure;) {
            recorder->Push(picture, stamp);
            if (recorder->Written() == written) std::this_thread::yield();
            g_main_context_iteration(nullptr, FALSE);
        }
        std::printf("written %d\n", i + 1);
        std::fflush(stdout);
    }
    std::printf("failed %d %s\n", failure->noSpace ? 1 : 0, failure->text.c_str());
    std::printf("finished %d\n", recorder->Finish() ? 1 : 0);
    return 0;
}
