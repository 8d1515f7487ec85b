// Which camera frames an output takes, and the time each one gets in it.
#pragma once

#include <cstdint>
#include <optional>

class OutputPacer {
public:
    // Every frame, up to `maxFps` a second: a frame that comes sooner after
    // the last one taken than three quarters of 1/maxFps is left out, so a
    // 60 Hz camera gives 30 frames a second. Each frame keeps its own time,
    // counted from the first one taken.
    static OutputPacer Live(int maxFps = 30);
    // A time-lapse: the first frame, then the first frame at or after each
    // further `intervalS` seconds, stamped `1/fps` seconds apart.
    static OutputPacer TimeLapse(int intervalS, int fps = 30);

    // Whether the frame that left the decoder at `clockNs` (steady ns) would
    // be taken: cheap, so that a frame no output takes costs nothing more.
    bool Wants(int64_t clockNs) const;
    // Takes it: its time in the output in ns, or none when it is left out.
    std::optional<int64_t> Take(int64_t clockNs);
    // The length one taken frame stands for in the output (ns).
    int64_t FrameDurationNs() const;
    // Frames taken so far.
    uint64_t Taken() const { return m_taken; }

private:
    OutputPacer(int64_t intervalNs, int64_t stampStepNs);
    int64_t m_intervalNs;   // live: the shortest gap; time-lapse: the interval
    int64_t m_stampStepNs;  // 0 for live (each frame's own time); else 1/fps
    bool m_started = false;
    int64_t m_firstNs = 0, m_lastNs = 0;
    uint64_t m_taken = 0;
};
