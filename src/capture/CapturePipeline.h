// The capture pipeline
//   source ! capsfilter ! [decoder] ! videoconvert ! appsink (BGRx, or I420
//   planes as a decoder hands them out)
//   source ! capsfilter ! appsink (Motion JPEG, decoded in the hand-off; a
//   file, whose source bin converts what it does not pass on as JPEG)
// as a frame source: built step by step by the camera command, run and
// stopped by it. The appsink hands each frame to the stage's m_grabCB on its
// streaming thread; the pipeline's bus is watched on the GLib main loop, which
// logs errors and starts a video file again at its end.
#pragma once

#include <gst/video/video.h>

#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/GstCapture.h"
#include "capture/JpegFrame.h"
#include "capture/YuvFrame.h"
#include "capture/SourceChoice.h"
#include "stage/FrameSource.h"

// The planes of a mapped 4:2:0 frame.
YuvPlanes YuvPlanesOf(const GstVideoFrame& frame);
// The conversion for the matrix and range the caps name, as videoconvert
// reads them; BT.601 where they name none.
YuvMatrix YuvMatrixOf(const GstVideoInfo& info);

class CapturePipeline final : public IFrameSource {
public:
    explicit CapturePipeline(OverlayStage& stage);
    ~CapturePipeline() override;
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    bool Run() override;
    void Stop() override;

    // What the appsink's streaming thread hands frames to: the stage's grab
    // callback, and the decoder it keeps for Motion-JPEG frames.
    struct SinkTarget {
        SGrabCB* grab = nullptr;
        JpegFrameDecoder jpeg;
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
    // Connects the format the appsink will receive to the hand-off.
    bool ConnectFormatFromStream(const OfferedFormat* chosen);
    // Why a file or device path could not be played: GStreamer's words, or empty.
    std::string NotPlayableReason();

private:
    std::vector<GstElement*> Chain() const;
    bool ConvertsInChain() const { return !m_jpegFrames && !m_sourceConverts; }
    void SetSinkCaps(int width, int height);
    void StampFramesForStats();
    // The bus watch and the looped file's restart, on the main loop.
    static gboolean OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static gboolean OnPassEnd(gpointer self);
    void OnFileEnd();
    void StartPassAgain();
    void RemoveWatch();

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
    bool m_jpegFrames = false;     // the chosen format is Motion JPEG: the hand-off decodes it
    bool m_sourceConverts = false;  // the source hands out frames the sink takes (a file)
    SinkTarget m_target;

    guint m_busWatch = 0;     // GLib source ids; 0 for none
    guint m_passTimer = 0;
    GstClockTime m_passStart = 0;
};
