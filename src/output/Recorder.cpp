#include "output/Recorder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/FrameStats.h"
#include "common/Log.h"

namespace {

// How long the end of a file may take to reach the disk.
constexpr int kFinishTimeoutMs = 10'000;

// The encoders' settings were chosen by measuring 1080p at 30 frames a
// second on two cores (bench/recording_cpu.sh): x264's ultrafast preset
// costs about 11 ms of CPU a recorded frame in all, superfast 21 ms, VP8 at
// its fastest more with files eight times larger. No B-frames nor look-ahead
// (zerolatency): the encoder holds no frames back, so what was pushed is in
// the file a fragment later. A key frame every 30 frames and a fragment a
// second keep a file cut off by a kill or a full disk playable up to its last
// second. A time-lapse, a frame a second at most, may spend more on each:
// its frames, each far from the last, need superfast's finer search to stay
// as close to the pictures as a live recording's.
#define MIRASOKU_X264(preset) \
    "x264enc speed-preset=" preset " tune=zerolatency threads=2 key-int-max=30 pass=qual quantizer=18 ! "
#define MIRASOKU_VP8 \
    "vp8enc deadline=1 cpu-used=16 threads=2 keyframe-max-dist=30 end-usage=cq cq-level=10 target-bitrate=20000000 ! "
const RecordingFormatInfo kFormats[] = {
    {RecordingFormat::Mp4H264,
     ".mp4",
     MIRASOKU_X264("ultrafast") "mp4mux fragment-duration=1000",
     MIRASOKU_X264("superfast") "mp4mux fragment-duration=1000",
     {{"videoconvert", "gstreamer1.0-plugins-base"},
      {"videoscale", "gstreamer1.0-plugins-base"},
      {"x264enc", "gstreamer1.0-plugins-ugly"},
      {"mp4mux", "gstreamer1.0-plugins-good"}}},
    {RecordingFormat::WebmVp8,
     ".webm",
     MIRASOKU_VP8 "webmmux streamable=true",
     MIRASOKU_VP8 "webmmux streamable=true",
     {{"videoconvert", "gstreamer1.0-plugins-base"},
      {"videoscale", "gstreamer1.0-plugins-base"},
      {"vp8enc", "gstreamer1.0-plugins-good"},
      {"webmmux", "gstreamer1.0-plugins-good"}}},
};
#undef MIRASOKU_X264
#undef MIRASOKU_VP8

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

// XDG_VIDEOS_DIR="$HOME/..." or "/..." in the user's dirs file; empty when
// the file does not name it.
std::string VideosFolderFromUserDirs(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file = (config != nullptr && *config == '/' ? std::string(config) : home + "/.config") +
                             "/user-dirs.dirs";
    std::ifstream in(file);
    const std::string key = "XDG_VIDEOS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos) continue;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) return home + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return {};
}

// Quotes a property value for a launch description.
std::string Quoted(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Creates the folder when missing and a new file in it named after the start
// (never one that exists): its path, or empty when the folder cannot be
// written to.
std::string ReserveFile(const std::string& folder, const std::string& name, const char* extension) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string stem = folder + (folder.ends_with('/') ? "" : "/") + name;
    for (int n = 1; n < 1000; ++n) {
        std::string path = stem;
        if (n > 1) path.append(1, '-').append(std::to_string(n));
        path += extension;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

const RecordingFormatInfo& InfoOf(RecordingFormat format) {
    for (const RecordingFormatInfo& info : kFormats) {
        if (info.format == format) return info;
    }
    return kFormats[0];
}

std::string DefaultVideosFolder() {
    const std::string home = HomeFolder();
    std::string folder = VideosFolderFromUserDirs(home);
    if (folder.empty()) {
        const char* env = std::getenv("XDG_VIDEOS_DIR");
        if (env != nullptr && *env == '/') folder = env;
    }
    return folder.empty() ? home + "/Videos" : folder;
}

std::string FailureMessage(const OutputFailure& failure, const std::string& path) {
    return failure.noSpace ? FormatMessage(kDiskFullText, path)
                           : FormatMessage(kRecordingFailedText, failure.text, path);
}

std::unique_ptr<Recorder> Recorder::Start(const RecordingRequest& request, GstOutput::OnFailure onFailure,
                                          std::string& error, Log* log) {
    const RecordingFormatInfo& info = InfoOf(request.format);
    if (const NeededElement* missing = MissingElement(info.needs)) {
        error = FormatMessage(kMissingPackageText, missing->element, missing->package);
        return nullptr;
    }
    const std::string folder = request.folder.empty() ? DefaultVideosFolder() : request.folder;
    std::unique_ptr<Recorder> recorder(new Recorder());
    recorder->m_path = ReserveFile(folder, MakeSnapshotName(request.start), info.extension);
    if (recorder->m_path.empty()) {
        error = FormatMessage(kFolderRefusedText, folder);
        return nullptr;
    }
    recorder->m_pacer = request.timeLapseS > 0 ? OutputPacer::TimeLapse(request.timeLapseS) : OutputPacer::Live();
    recorder->m_frameDurationNs = recorder->m_pacer.FrameDurationNs();
    // Unbuffered: what the muxer gave is on the disk before a kill.
    const std::string tail = std::string(request.timeLapseS > 0 ? info.timeLapseTail : info.tail) +
                             " ! filesink buffer-mode=unbuffered location=" + Quoted(recorder->m_path);
    recorder->m_output = GstOutput::Start(tail, request.width, request.height, 30, std::move(onFailure), error, log);
    if (!recorder->m_output) {
        std::filesystem::remove(recorder->m_path);  // the empty file reserved
        return nullptr;
    }
    recorder->m_stats = request.stats;
    if (recorder->m_stats != nullptr) recorder->m_stats->SetRecording(true);
    DebugLogF(log, "recording to %s\n", recorder->m_path.c_str());
    return recorder;
}

Recorder::~Recorder() { Finish(); }

std::optional<int64_t> Recorder::Take(int64_t clockNs) { return m_pacer.Take(clockNs); }

bool Recorder::Wants(int64_t clockNs) const { return m_pacer.Wants(clockNs); }

void Recorder::Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) {
    if (m_output->Push(picture, stampNs, m_frameDurationNs)) {
        m_written.fetch_add(1, std::memory_order_relaxed);
        if (m_stats != nullptr) m_stats->CountRecorded();
    } else {
        CountDropped();
    }
}

void Recorder::CountDropped() {
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    if (m_stats != nullptr) m_stats->CountRecordDropped();
}

bool Recorder::Finish() {
    if (m_finished || !m_output) return m_complete;
    m_finished = true;
    m_complete = m_output->Finish(kFinishTimeoutMs);
    if (m_stats != nullptr) m_stats->SetRecording(false);
    return m_complete;
}
