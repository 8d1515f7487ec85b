#include "output/OutputPacer.h"

namespace {
constexpr int64_t kSecondNs = 1'000'000'000;
}

OutputPacer::OutputPacer(int64_t intervalNs, int64_t stampStepNs)
    : m_intervalNs(intervalNs), m_stampStepNs(stampStepNs) {}

OutputPacer OutputPacer::Live(int maxFps) { return OutputPacer(kSecondNs / (maxFps > 0 ? maxFps : 30), 0); }

OutputPacer OutputPacer::TimeLapse(int intervalS, int fps) {
    return OutputPacer(int64_t{intervalS > 0 ? intervalS : 1} * kSecondNs, kSecondNs / (fps > 0 ? fps : 30));
}

bool OutputPacer::Wants(int64_t clockNs) const {
    if (!m_started) return true;
    if (m_stampStepNs == 0) return clockNs - m_lastNs >= m_intervalNs * 3 / 4;
    // The next of the instants first + k * interval after the last frame
    // taken: a frame that stood for several (the camera paused) takes them all.
    const int64_t due = m_firstNs + ((m_lastNs - m_firstNs) / m_intervalNs + 1) * m_intervalNs;
    return clockNs >= due;
}

std::optional<int64_t> OutputPacer::Take(int64_t clockNs) {
    if (!Wants(clockNs)) return std::nullopt;
    if (!m_started) {
        m_started = true;
        m_firstNs = clockNs;
    }
    m_lastNs = clockNs;
    const auto stamp = m_stampStepNs == 0 ? clockNs - m_firstNs : int64_t(m_taken) * m_stampStepNs;
    ++m_taken;
    return stamp;
}

int64_t OutputPacer::FrameDurationNs() const { return m_stampStepNs == 0 ? m_intervalNs : m_stampStepNs; }
