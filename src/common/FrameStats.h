// Frame statistics behind --stats: counts and timings gathered on the capture
// and user-interface threads, summed up once a second in one line of text.
// The application object owns them while --stats is on and hands a pointer
// down with the stage; every hook tests that pointer first, so that switched
// off they cost nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class FrameStats {
public:
    // Steady clock in nanoseconds: the time base of every stamp.
    static int64_t NowNs();
    // CPU time the process has used so far, user and system, in seconds.
    static double ProcessCpuSeconds();

    explicit FrameStats(int64_t startNs = NowNs(), double startCpu = ProcessCpuSeconds());

    // Capture thread: a frame passed on to the camera image, or left out.
    void CountHandedOff() { m_handedOff.fetch_add(1, std::memory_order_relaxed); }
    void CountDropped() { m_dropped.fetch_add(1, std::memory_order_relaxed); }

    // A recording is under way: the line shows rec=<written>/<dropped>, the
    // frames of the second the recording wrote and dropped. User-interface thread.
    void SetRecording(bool on) { m_recording = on; }
    // The recording's thread: a frame handed to the encoder, or dropped.
    void CountRecorded() { m_recorded.fetch_add(1, std::memory_order_relaxed); }
    void CountRecordDropped() { m_recordDropped.fetch_add(1, std::memory_order_relaxed); }

    // User-interface thread.
    void AddPaint(double ms) { m_paintMs.push_back(ms); }
    void AddSearch(double ms) { m_searchMs.push_back(ms); }
    // A beat of the user-interface thread's heartbeat: the time since the
    // last beat is how long the thread did not answer; the longest of the
    // second is shown as ui_stall_ms.
    void AddUiBeat(int64_t nowNs);
    // The follow method's state after its last step: on the content, or
    // lost (the overlay stays). Shown as track=ok or track=lost in the line
    // of the second in which it was last set.
    enum class Track { None, Ok, Lost };
    void SetTrack(Track track) { m_track = track; }
    // A new camera frame reached the window; frameClockNs is when it left the
    // decoder (0 when unknown: no latency sample).
    void AddShown(int64_t frameClockNs, int64_t nowNs);

    // The line for the time since the last call (or the start), then starts
    // the next period:
    //   mirasoku-stats camera=59.9 shown=59.8 dropped=0 rec=30/0 paint_ms=4.12/9.80
    //   search_ms=1.20/3.40 track=ok latency_ms=9.5/14.2 ui_stall_ms=12.0 cpu=35.0
    // Timings are medians and 99th percentiles; a timing without samples is
    // left out, and so is rec= while not recording. User-interface thread.
    std::string TakeLine(int64_t nowNs = NowNs(), double cpuSeconds = ProcessCpuSeconds());

    // Nearest-rank percentile (0 < p <= 100) of samples, which it sorts.
    static double Percentile(std::vector<double>& samples, double p);

private:
    std::atomic<uint64_t> m_handedOff{0};
    std::atomic<uint64_t> m_dropped{0};
    uint64_t m_shown = 0;
    std::vector<double> m_paintMs, m_searchMs, m_latencyMs;
    Track m_track = Track::None;
    int64_t m_lastBeatNs = 0;
    double m_longestStallMs = -1.0;  // none yet this second
    int64_t m_periodStartNs;
    double m_periodStartCpu;
    uint64_t m_handedOffBefore = 0, m_droppedBefore = 0;
    bool m_recording = false;
    std::atomic<uint64_t> m_recorded{0}, m_recordDropped{0};
    uint64_t m_recordedBefore = 0, m_recordDroppedBefore = 0;
};
