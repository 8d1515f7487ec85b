/*
 * Turns frame counts and timing samples into one line of text per period. The atomic counters only
 * grow: TakeLine subtracts the totals kept at its last call, so other threads can go on counting
 * meanwhile. Shown frames, samples, the track state and the longest stall are plain members that
 * TakeLine resets, so they must be touched only on the thread that calls it.
 */
#include "common/FrameStats.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

int64_t FrameStats::NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double FrameStats::ProcessCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

FrameStats::FrameStats(int64_t startNs, double startCpu) : m_periodStartNs(startNs), m_periodStartCpu(startCpu) {}

void FrameStats::AddShown(int64_t frameClockNs, int64_t nowNs) {
    ++m_shown;
    // A frame without a usable stamp, or stamped later than now, still counts as shown but gives
    // no latency sample.
    if (frameClockNs > 0 && nowNs >= frameClockNs) m_latencyMs.push_back(double(nowNs - frameClockNs) * 1e-6);
}

double FrameStats::Percentile(std::vector<double>& samples, double p) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    // With 10 samples, p = 50 gives rank 5, the fifth smallest, and p = 99 gives ceil(9.9) = 10,
    // the largest. The clamp keeps a rank of 0 from wrapping around in the subtraction below.
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

void FrameStats::AddUiBeat(int64_t nowNs) {
    // The first beat only sets the starting point. TakeLine keeps that point, so a stall running
    // across periods counts whole in the one where it ends.
    if (m_lastBeatNs != 0) m_longestStallMs = std::max(m_longestStallMs, double(nowNs - m_lastBeatNs) * 1e-6);
    m_lastBeatNs = nowNs;
}

std::string FrameStats::TakeLine(int64_t nowNs, double cpuSeconds) {
    const double seconds = std::max(1e-9, double(nowNs - m_periodStartNs) * 1e-9);
    // Loaded once, for both the line and the next baseline: a second load would lose frames
    // counted in between.
    const uint64_t handedOff = m_handedOff.load(std::memory_order_relaxed);
    const uint64_t dropped = m_dropped.load(std::memory_order_relaxed);

    char buffer[256];
    std::string line = "mirasoku-stats";
    std::snprintf(buffer, sizeof buffer, " camera=%.1f shown=%.1f dropped=%llu",
                  double(handedOff - m_handedOffBefore) / seconds, double(m_shown) / seconds,
                  static_cast<unsigned long long>(dropped - m_droppedBefore));
    line += buffer;
    const uint64_t recorded = m_recorded.load(std::memory_order_relaxed);
    const uint64_t recordDropped = m_recordDropped.load(std::memory_order_relaxed);
    if (m_recording) {
        std::snprintf(buffer, sizeof buffer, " rec=%llu/%llu",
                      static_cast<unsigned long long>(recorded - m_recordedBefore),
                      static_cast<unsigned long long>(recordDropped - m_recordDroppedBefore));
        line += buffer;
    }
    auto timing = [&](const char* name, std::vector<double>& samples, const char* format) {
        if (samples.empty()) return;
        const double median = Percentile(samples, 50.0), p99 = Percentile(samples, 99.0);
        std::snprintf(buffer, sizeof buffer, format, name, median, p99);
        line += buffer;
        samples.clear();
    };
    timing("paint_ms", m_paintMs, " %s=%.2f/%.2f");
    timing("search_ms", m_searchMs, " %s=%.2f/%.2f");
    if (m_track != Track::None) line += m_track == Track::Lost ? " track=lost" : " track=ok";
    m_track = Track::None;
    timing("latency_ms", m_latencyMs, " %s=%.1f/%.1f");
    if (m_longestStallMs >= 0.0) {
        std::snprintf(buffer, sizeof buffer, " ui_stall_ms=%.1f", m_longestStallMs);
        line += buffer;
        m_longestStallMs = -1.0;
    }
    // CPU time adds up over all threads, so 2 s used in a 1 s period shows as 200.0.
    std::snprintf(buffer, sizeof buffer, " cpu=%.1f", (cpuSeconds - m_periodStartCpu) / seconds * 100.0);
    line += buffer;

    m_periodStartNs = nowNs;
    m_periodStartCpu = cpuSeconds;
    m_handedOffBefore = handedOff;
    m_droppedBefore = dropped;
    m_recordedBefore = recorded;
    m_recordDroppedBefore = recordDropped;
    m_shown = 0;
    return line;
}
