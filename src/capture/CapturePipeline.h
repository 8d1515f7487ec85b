// The capture pipeline
//   source ! capsfilter ! [decoder] ! videoconvert ! appsink (BGRx, or I420
//   planes as a decoder hands them out)
//   source ! capsfilter ! appsink (Motion JPEG, decoded in the hand-off; a
//   file, whose source bin converts what it does not pass on as JPEG)
// as a frame source: built step by step by the camera command, run and
// stopped by it. The appsink hands each frame to the stage's m_grabCB on its
// streaming thread; the pipeline's bus is watched on the GLib main loop, which
// answers a preroll and a start, says when the running pipeline stops, follows
// a new frame size and starts a video file again at its end.
#pragma once

#include <gst/video/video.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/GstCapture.h"
#include "capture/JpegFrame.h"
#include "capture/YuvFrame.h"
#include "capture/SourceChoice.h"
#include "common/ThreadAnnotations.h"
#include "stage/FrameSource.h"
#include "stage/OverlayStage.h"

// The planes of a mapped 4:2:0 frame.
YuvPlanes YuvPlanesOf(const GstVideoFrame& frame);
// The conversion for the matrix and range the caps name, as videoconvert
// reads them; BT.601 where they name none.
YuvMatrix YuvMatrixOf(const GstVideoInfo& info);

// What the bus watch tells the camera command, on the main loop. A handler
// may release the pipeline: the watch touches nothing of it afterwards.
struct PipelineEvents {
    // The preroll ended: the sink holds its first frame, or it failed, with
    // GStreamer's reason where the source explains its failures (else empty).
    std::function<void(bool prerolled, const std::string& reason)> prerolled;
    // The start's answer: playing, or an error before it.
    std::function<void(bool playing)> started;
    // The running pipeline stopped, and why (a program text or GStreamer's words).
    std::function<void(const std::string& reason)> stopped;
    // The frames reaching the sink are of a new size.
    std::function<void(int width, int height)> resized;
    // A run of frames that do not decode began (true), or a frame decoded again.
    std::function<void(bool refused)> refused;
};

class CapturePipeline final : public IFrameSource {
public:
    explicit CapturePipeline(OverlayStage& stage);
    ~CapturePipeline() override;
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    // Sets the pipeline playing; false when it refuses at once. Its answer
    // comes through the bus watch (PipelineEvents::started).
    bool Run() override;
    void Stop() override;
    void SetEvents(PipelineEvents events) { m_events = std::move(events); }

    // What the appsink's streaming thread hands frames to: the stage's grab
    // callback, and the decoder it keeps for Motion-JPEG frames. A hand-off
    // holds `format`, and a change of the frame size takes it: a frame that
    // comes meanwhile is left out, never waits.
    struct SinkTarget {
        SGrabCB* grab = nullptr;
        JpegFrameDecoder jpeg;
        GstElement* sink = nullptr;  // posts the messages below on the bus
        Mutex format;
        int width GUARDED_BY(format) = 0;  // the connected frame size; 0 for none
        int height GUARDED_BY(format) = 0;
        int announcedWidth = 0, announcedHeight = 0;  // the new size last posted
        int refusedRun = 0;                           // frames in a row that did not decode
        std::atomic<uint64_t> samples{0};             // frames that reached the sink
    };

    // The build steps, in order; each false when it fails.
    // The empty pipeline, then its bus.
    bool CreatePipeline();
    bool HasBus() const { return m_bus != nullptr; }
    // Adds the opened source; false when it has no element or cannot be added.
    bool AddSource(OpenedSource source);
    // The appsink: one step per error box (made; is an appsink).
    bool MakeGrabber();
    bool GrabberIsAppSink() const;
    void SetupGrabber();
    // The caps filter and videoconvert: made, then added.
    bool MakeConverters();
    bool AddConverters();
    // The formats the source offers, in its order.
    std::vector<OfferedFormat> SourceFormats() const;
    // The chosen format as the caps filter's and the appsink's caps.
    void ApplyFormat(const OfferedFormat& format);
    // Links source, caps filter, the decoder `chosen` needs, videoconvert,
    // appsink; with statistics on, stamps each frame entering the conversion.
    bool ConnectStream(const OfferedFormat* chosen);
    // Logs the elements in stream order and sets a DV decoder to full quality.
    bool SetupDvDecoder();
    // Connects frames of the size the appsink will receive to the hand-off.
    bool ConnectFrameSize(int width, int height);
    // With no format chosen, the size is learnt from a preroll (a video
    // file): it starts here and is answered through the bus watch
    // (PipelineEvents::prerolled); false when the source cannot preroll (a
    // live source with no format listed).
    bool Preroll();
    // After the preroll: connects the size the sink holds.
    bool ConnectPrerolledFormat();
    // While running: connects the new size and makes the camera frames anew
    // for it; false when they cannot be made.
    bool FollowFrameSize(int width, int height);

private:
    std::vector<GstElement*> Chain() const;
    bool ConvertsInChain() const { return !m_jpegFrames && !m_sourceConverts; }
    void StampFramesForStats();
    bool ConnectLocked(int width, int height) REQUIRES(m_target.format);
    // The bus watch and the looped file's restart, on the main loop.
    static gboolean OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void OnMessage(GstMessage* message);
    void OnStateChanged(GstMessage* message);
    void OnApplication(GstMessage* message);
    // An error or an end, answered as the phase asks.
    void Fail(const std::string& reason);
    void WatchBus();
    static gboolean OnAnswerTimeout(gpointer self);
    static gboolean OnPassEnd(gpointer self);
    void OnFileEnd();
    void StartPassAgain();
    void RemoveWatch();

    // Where the start is: built, prerolling (a file), on its way to playing, playing.
    enum class Phase { Built, Prerolling, Starting, Running };
    Phase m_phase = Phase::Built;
    PipelineEvents m_events;

    OverlayStage& m_stage;
    GstElementPtr m_pipeline;
    GstPtr<GstBus> m_bus;
    GstElementPtr m_source;
    GstCapsPtr m_sourceCaps;  // the device's own list of formats, when the device monitor gave one
    GstElementPtr m_pace;     // a video file: held to the clock once running, looped
    bool m_explainFailure = false;
    GstElementPtr m_capsFilter;
    GstElementPtr m_convert;
    GstElementPtr m_sink;
    std::vector<GstElementPtr> m_decoders;
    bool m_jpegFrames = false;      // the chosen format is Motion JPEG: the hand-off decodes it
    bool m_sourceConverts = false;  // the source hands out frames the sink takes (a file)
    SinkTarget m_target;

    guint m_busWatch = 0;  // GLib source ids; 0 for none
    guint m_passTimer = 0;
    guint m_answerTimer = 0;  // a preroll that gives no answer fails when it runs out
    GstClockTime m_passStart = 0;
    uint64_t m_passSamples = 0;  // the sink's frame count when the pass began
};
