// What any frame source (the GStreamer pipeline, or a test's own) must do for
// the rest of the program. The stage holds the one source in m_pGraph; the
// capture command prepares the stage, then runs the source:
//   1. Before Run: m_grabInfo describes the frames (width, height, negative for
//      top-down rows), m_grabCB knows their depth (24 or 32 bits; rows padded
//      to 4 bytes, pixels blue, green, red and at 32 bits an unused byte), and
//      m_frames holds 24-bit images of that width and height.
//   2. While running: each frame is handed to BufferCB, with m_grabCB, as
//      one byte buffer in that layout (or with its own row stride), with its
//      length, on a thread other than the user-interface thread, one frame at a
//      time.
//   3. Stop, called on the user-interface thread, returns only when no BufferCB
//      call is in progress and none will follow. BufferCB never waits for the
//      user-interface thread, so the stop cannot deadlock.
// Nothing else is needed: no events, no time stamps, no audio.
#pragma once

class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // Starts the delivery of frames; false when the source cannot run.
    virtual bool Run() = 0;
    // Ends the delivery (see 3 above); harmless when not running. A source
    // stops itself when it is destroyed.
    virtual void Stop() = 0;
};
