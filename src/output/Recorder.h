// Recording the clean output into a video file, live or as a time-lapse.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "output/GstOutput.h"
#include "output/OutputPacer.h"
#include "output/OutputSink.h"
#include "overlay/PictureFiles.h"

class FrameStats;

enum class RecordingFormat : int32_t { Mp4H264 = 0, WebmVp8 = 1 };

struct RecordingFormatInfo {
    RecordingFormat format;
    const char* extension;             // ".mp4"
    const char* tail;                  // the encoder and muxer, ending before the file sink
    const char* timeLapseTail;         // the same for a time-lapse, whose few frames may cost more each
    std::vector<NeededElement> needs;  // the elements it takes, with their packages
};
const RecordingFormatInfo& InfoOf(RecordingFormat format);

// The videos folder: XDG_VIDEOS_DIR as the user's dirs file names it (or the
// environment), else ~/Videos.
std::string DefaultVideosFolder();

// The recorder's messages, the program's own words, each with its parts to
// fill in (%s) for the shell's translation:
// a folder that cannot be written to (the folder),
inline constexpr const char kFolderRefusedText[] = "録画の保存先 %s に書き込めません。";
// an element not installed (the element, its package),
inline constexpr const char kMissingPackageText[] =
    "録画に必要な GStreamer の要素 %s がありません。パッケージ %s を入れてください。";
// the disk full once recording (the file),
inline constexpr const char kDiskFullText[] =
    "ディスクがいっぱいになったため録画を止めました。%s は止めたところまで再生できます。";
// any other failure once recording (GStreamer's message, the file).
inline constexpr const char kRecordingFailedText[] =
    "録画を続けられなくなりました: %s\n%s は止めたところまで再生できます。";
// The message for a failure told by the recording's OnFailure.
std::string FailureMessage(const OutputFailure& failure, const std::string& path);

struct RecordingRequest {
    std::string folder;
    RecordingFormat format = RecordingFormat::Mp4H264;
    int timeLapseS = 0;           // 0 records live; else one frame every that many seconds
    LocalTime start;              // names the file, as snapshots are named
    int width = 0, height = 0;    // the output's size
    FrameStats* stats = nullptr;  // --stats, when on: rec= while recording
};

class Recorder : public IOutputSink {
public:
    // Refuses before anything is written: a folder that cannot be written to,
    // a missing element (its package named); null with `error` set.
    static std::unique_ptr<Recorder> Start(const RecordingRequest& request, GstOutput::OnFailure onFailure,
                                           std::string& error, Log* log);
    ~Recorder() override;

    std::optional<int64_t> Take(int64_t clockNs) override;
    bool Wants(int64_t clockNs) const override;
    void Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) override;
    void CountDropped() override;

    // Ends the file properly; true when it is complete. The destructor
    // finishes a file not yet finished.
    bool Finish();
    const std::string& Path() const { return m_path; }
    // Frames written and dropped so far.
    uint64_t Written() const { return m_written.load(std::memory_order_relaxed); }
    uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    Recorder() = default;
    std::string m_path;
    OutputPacer m_pacer = OutputPacer::Live();
    int64_t m_frameDurationNs = 0;  // the pacer's, read on the worker's thread
    FrameStats* m_stats = nullptr;
    std::unique_ptr<GstOutput> m_output;
    bool m_finished = false, m_complete = false;
    std::atomic<uint64_t> m_written{0}, m_dropped{0};
};
