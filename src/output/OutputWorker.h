// The clean output off the window's thread: the user-interface thread offers
// each new camera frame (and each paint while frozen); when an output takes
// it, the frame is copied there and composed and handed on here. The newest
// frame wins: one still waiting when the next comes is dropped, and counted
// by the outputs that took it; the view never waits.
#pragma once

#include <memory>
#include <vector>

#include "output/CleanOutput.h"
#include "output/OutputSink.h"

class OutputWorker {
public:
    OutputWorker();
    ~OutputWorker();  // waits for the frame under way

    // User-interface thread. The sinks are the caller's and must outlive
    // their time here: removed before they go (Remove waits for a frame
    // under way to leave them).
    void Add(IOutputSink* sink);
    void Remove(IOutputSink* sink);
    bool Empty() const { return m_sinks.empty(); }
    void SetSize(OutputSize size) { m_size = size; }
    OutputSize Size() const { return m_size; }

    // User-interface thread: offers the stage's current camera frame at
    // `clockNs`; true when an output took it. A frame offered before is not
    // offered again, except while frozen (each paint is then a frame).
    bool Offer(OverlayStage& stage, int64_t clockNs);
    // Waits until the frames offered have been handed on.
    void WaitIdle();

private:
    std::vector<IOutputSink*> m_sinks;
    OutputSize m_size = OutputSize::Camera;
    CleanFrameTaker m_taker;
    uint64_t m_offeredSerial = 0;  // the last camera frame offered
    struct Thread;                 // the composing thread and its one waiting frame
    std::unique_ptr<Thread> m_thread;
};
