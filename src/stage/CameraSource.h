// The capture part of the stage: the connected format, the running frame
// source and its frames. The capture module writes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "stage/CameraFrames.h"
#include "stage/FrameSource.h"

class FrameStats;

// The connected frame size of the capture source (a bitmap header's fields);
// its depth is SGrabCB::m_nBitCount.
struct GrabInfo {
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative for a top-down source
};

// What the frame-grab hand-off (BufferCB, capture/GrabCB.h) works with: the
// frame source hands each frame to it on its streaming thread. Every member
// but m_nFrameClock and m_nOrientation is set only while no source runs.
struct SGrabCB {
    CameraFrames* m_pFrames = nullptr;       // where frames go; none while no format is connected
    int16_t m_nBitCount = 0;                 // bits a pixel of the frames delivered to BufferCB
    std::function<void()> m_requestRepaint;  // marks the view for repainting; must not block
    FrameStats* m_pStats = nullptr;          // counts handed-off and dropped frames; none while off
    int64_t m_nFrameClock = 0;               // when the next frame left the decoder (steady ns, 0 unknown)
    // FrameOrientation flags: how each frame is turned as it is copied; may
    // change while a source runs, taking effect from the next frame.
    std::atomic<uint32_t> m_nOrientation{0};
};

// Only m_frames and m_grabCB are reached from the streaming thread, each by
// its own rules; the rest belongs to the user-interface thread.
struct CameraSource {
    GrabInfo m_grabInfo;                     // the connected format; all zero while none is
    int32_t m_nDevice = 0;                   // index of the video device to open
    CameraFrames m_frames;                   // the camera's frames, made for the connected format
    std::unique_ptr<IFrameSource> m_pGraph;  // the frame source, made and released by the capture command
    SGrabCB m_grabCB;
};
