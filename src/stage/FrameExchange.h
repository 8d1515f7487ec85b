// The user-interface thread's side of the frame exchange that guards
// m_imgCamera: claim (flag 0 -> 2, sleeping 1 ms while the capture thread
// holds it) and release (store 0). The capture thread never waits; it leaves
// out a frame that arrives while the flag is taken.
#pragma once

#include <chrono>
#include <thread>

#include "stage/OverlayStage.h"

inline void ClaimFrameExchange(OverlayStage& stage) {
    for (;;) {
        while (stage.m_nFrameExchange.load(std::memory_order_relaxed) != FrameExchangeFree) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int32_t expected = FrameExchangeFree;
        if (stage.m_nFrameExchange.compare_exchange_strong(expected, FrameExchangeView, std::memory_order_acquire)) {
            return;
        }
    }
}

inline void ReleaseFrameExchange(OverlayStage& stage) {
    stage.m_nFrameExchange.store(FrameExchangeFree, std::memory_order_release);
}

// Holds the frame exchange for the user-interface thread while it lives.
class FrameExchangeLock {
public:
    explicit FrameExchangeLock(OverlayStage& stage) : m_stage(stage) { ClaimFrameExchange(m_stage); }
    ~FrameExchangeLock() { ReleaseFrameExchange(m_stage); }
    FrameExchangeLock(const FrameExchangeLock&) = delete;
    FrameExchangeLock& operator=(const FrameExchangeLock&) = delete;

private:
    OverlayStage& m_stage;
};
