#include "capture/CapturePipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

#include "capture/FormatList.h"
#include "capture/GrabImage.h"
#include "common/FrameStats.h"
#include "common/Log.h"

namespace {

constexpr char kGrabberName[] = "Sample Grabber";
// Frames reach the appsink as 32-bit blue, green, red, unused: videoconvert
// makes these faster than 24-bit pixels, with the same colour bytes, and the
// hand-off drops the fourth byte in the copy it makes anyway. A decoder that
// hands out 4:2:0 planes (Motion JPEG) passes them through videoconvert
// untouched, and the hand-off converts them in its copy: one pass over the
// frame instead of two. The grab image describes frames as the camera image
// receives them either way.
// Raw frames in the two layouts the hand-off reads, or Motion-JPEG frames,
// which the hand-off decodes itself.
constexpr char kSinkCaps[] = "video/x-raw, format=(string){ BGRx, I420 }; image/jpeg";
constexpr int kSinkBpp = 32;
// How long a build may wait for a non-live source (a video file) to preroll,
// and a start for the pipeline to reach playing.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
constexpr GstClockTime kRunTimeout = 5 * GST_SECOND;
constexpr GstClockTime kErrorWait = GST_SECOND / 2;
// A pass of a looped video file lasts at least the file's duration, or this
// long when it has none (a still picture), and never less than the floor: a
// file of one frame would otherwise be started again as fast as it decodes.
constexpr GstClockTime kLoopPassUnknown = GST_SECOND;
constexpr GstClockTime kLoopPassFloor = 10 * GST_MSECOND;

// Logs an error message; its text, or empty.
std::string LogError(GstMessage* error, Log* log) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(error, &err, &debug);
    std::string text = err != nullptr && err->message != nullptr ? err->message : "";
    if (debug != nullptr) {
        DebugLogF(log, "Capture error: %s (%s)\n", text.c_str(), debug);
    } else {
        DebugLogF(log, "Capture error: %s\n", text.c_str());
    }
    g_clear_error(&err);
    g_free(debug);
    return text;
}

bool IsJpeg(GstCaps* caps) {
    return caps != nullptr && gst_caps_get_size(caps) > 0 &&
           gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg");
}

// Streaming thread: a Motion-JPEG frame, decoded into the camera frames.
void HandOffJpegSample(CapturePipeline::SinkTarget& target, GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    HandOffJpegFrame(*target.grab, target.jpeg, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
}

// Streaming thread: the newest frame, read with the stride the buffer carries.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer user) {
    auto& target = *static_cast<CapturePipeline::SinkTarget*>(user);
    SGrabCB* grab = target.grab;
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (buffer != nullptr && IsJpeg(gst_sample_get_caps(sample.get()))) {
        HandOffJpegSample(target, buffer);
        return GST_FLOW_OK;
    }
    GstVideoInfo info;
    if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
        return GST_FLOW_OK;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return GST_FLOW_OK;
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420) {
        HandOffYuvFrame(*grab, YuvPlanesOf(frame), YuvMatrixOf(info));
        gst_video_frame_unmap(&frame);
        return GST_FLOW_OK;
    }
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int rows = GST_VIDEO_FRAME_HEIGHT(&frame);
    const size_t rowBytes =
        static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
    if (stride > 0 && rows > 0) {
        // Only the bytes the frame is known to have: the last row may lack its padding.
        const size_t length = static_cast<size_t>(stride) * (rows - 1) + rowBytes;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const double time = GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<double>(pts) / GST_SECOND : 0.0;
        grab->BufferCB(time, static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                 length, static_cast<size_t>(stride));
    }
    gst_video_frame_unmap(&frame);
    return GST_FLOW_OK;
}

// With statistics on: stamps each frame as it leaves the decoder (for a video
// file, once held to its time) and enters the colour conversion. The conversion
// and the appsink run on this same streaming thread, so the stamp is the one
// of the frame that the hand-off receives next.
GstPadProbeReturn StampDecodedFrame(GstPad*, GstPadProbeInfo*, gpointer user) {
    static_cast<SGrabCB*>(user)->m_nFrameClock = FrameStats::NowNs();
    return GST_PAD_PROBE_OK;
}

}  // namespace

YuvPlanes YuvPlanesOf(const GstVideoFrame& frame) {
    YuvPlanes p;
    p.y = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    p.u = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1));
    p.v = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2));
    p.yStride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    p.uStride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1));
    p.vStride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2));
    p.width = GST_VIDEO_FRAME_WIDTH(&frame);
    p.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    return p;
}

YuvMatrix YuvMatrixOf(const GstVideoInfo& info) {
    gdouble kr = 0, kb = 0;
    if (!gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb)) kr = 0.299, kb = 0.114;
    return MakeYuvMatrix(kr, kb, info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255);
}

CapturePipeline::CapturePipeline(OverlayStage& stage) : m_stage(stage) { m_target.grab = &stage.m_grabCB; }

CapturePipeline::~CapturePipeline() { Stop(); }

// --- building ------------------------------------------------------------------

bool CapturePipeline::CreatePipeline() {
    m_pipeline = OwnElement(gst_pipeline_new("Mirasoku capture"));
    if (m_pipeline) m_bus.reset(gst_pipeline_get_bus(GST_PIPELINE(m_pipeline.get())));
    return m_pipeline != nullptr;
}

bool CapturePipeline::AddSource(OpenedSource source) {
    m_source = std::move(source.element);
    m_sourceCaps = std::move(source.deviceCaps);
    m_pace = std::move(source.pace);
    m_explainFailure = source.explainFailure;
    m_sourceConverts = source.convertsItself;
    return m_source && gst_bin_add(GST_BIN(m_pipeline.get()), m_source.get());
}

bool CapturePipeline::MakeGrabber() {
    m_sink = MakeElement("appsink", kGrabberName);
    return m_sink != nullptr;
}

bool CapturePipeline::GrabberIsAppSink() const { return GST_IS_APP_SINK(m_sink.get()); }

void CapturePipeline::SetupGrabber() {
    GstAppSink* sink = GST_APP_SINK(m_sink.get());
    SetSinkCaps(0, 0);
    // The newest frame only: no queue of old frames and no waiting on the clock.
    gst_app_sink_set_max_buffers(sink, 1);
    gst_app_sink_set_drop(sink, TRUE);
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    gst_app_sink_set_callbacks(sink, &callbacks, &m_target, nullptr);
    gst_bin_add(GST_BIN(m_pipeline.get()), m_sink.get());
}

// Frames in the sink format, of this size when it is known (not 0).
void CapturePipeline::SetSinkCaps(int width, int height) {
    GstCapsPtr caps(gst_caps_from_string(kSinkCaps));
    if (width > 0 && height > 0) {
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    }
    gst_app_sink_set_caps(GST_APP_SINK(m_sink.get()), caps.get());
}

bool CapturePipeline::MakeConverters() {
    m_capsFilter = MakeElement("capsfilter");
    m_convert = MakeElement("videoconvert");
    return m_capsFilter && m_convert;
}

bool CapturePipeline::AddConverters() {
    return gst_bin_add(GST_BIN(m_pipeline.get()), m_capsFilter.get()) &&
           gst_bin_add(GST_BIN(m_pipeline.get()), m_convert.get());
}

std::vector<OfferedFormat> CapturePipeline::SourceFormats() const {
    return QuerySourceFormats(m_source.get(), m_sourceCaps.get());
}

// The chosen size and rate as a caps filter; the media type stays the one the
// chosen format was offered with, so the decoder it needs is known now.
void CapturePipeline::ApplyFormat(const OfferedFormat& f) {
    GstCapsPtr caps(gst_caps_new_simple(f.mediaType.c_str(), "width", G_TYPE_INT, f.width, "height", G_TYPE_INT,
                                        f.height, "framerate", GST_TYPE_FRACTION, f.rateNum, f.rateDen, nullptr));
    g_object_set(m_capsFilter.get(), "caps", caps.get(), nullptr);
    SetSinkCaps(f.width, f.height);
}

// Without a conversion of its own when the sink takes the frames as they
// come: Motion JPEG, which the hand-off decodes, or a file, whose source
// converts what it decodes itself.
std::vector<GstElement*> CapturePipeline::Chain() const {
    std::vector<GstElement*> chain{m_source.get(), m_capsFilter.get()};
    for (const GstElementPtr& d : m_decoders) chain.push_back(d.get());
    if (ConvertsInChain()) chain.push_back(m_convert.get());
    chain.push_back(m_sink.get());
    return chain;
}

bool CapturePipeline::ConnectStream(const OfferedFormat* chosen) {
    if (chosen != nullptr && chosen->mediaType == "image/jpeg") {
        m_jpegFrames = true;  // decoded in the hand-off
    } else if (chosen != nullptr && chosen->mediaType == "video/x-dv") {
        m_decoders.push_back(MakeElement("dvdec"));
    }
    for (GstElementPtr& d : m_decoders) {
        if (!d || !gst_bin_add(GST_BIN(m_pipeline.get()), d.get())) return false;
    }
    const std::vector<GstElement*> chain = Chain();
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) return false;
    }
    StampFramesForStats();
    return true;
}

// At the conversion's input, or at the sink's when there is none (a JPEG
// frame is stamped again once the hand-off has decoded it).
void CapturePipeline::StampFramesForStats() {
    if (m_stage.m_pStats == nullptr) return;
    GstElement* at = ConvertsInChain() ? m_convert.get() : m_sink.get();
    GstPtr<GstPad> pad(gst_element_get_static_pad(at, "sink"));
    if (pad) gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, StampDecodedFrame, &m_stage.m_grabCB, nullptr);
}

// A DV decoder decodes at its highest quality, which is its full resolution.
bool CapturePipeline::SetupDvDecoder() {
    for (GstElement* e : Chain()) {
        // Elements by their kind (v4l2src, jpegdec, ...); a source bin by its name.
        GstElementFactory* factory = gst_element_get_factory(e);
        const char* kind = factory != nullptr && !GST_IS_BIN(e)
                               ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))
                               : GST_OBJECT_NAME(e);
        DebugLogF(m_stage.m_pLog, "使用フィルタ = %s \n", kind);
        if (std::strcmp(kind, "dvdec") != 0) continue;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "quality") == nullptr) return false;
        int quality = 0;
        g_object_get(e, "quality", &quality, nullptr);
        DebugLogF(m_stage.m_pLog, " 既設デコード解像度 IP = %d \n", quality);
        g_object_set(e, "quality", 5, nullptr);  // colour, highest quality
        g_object_get(e, "quality", &quality, nullptr);
        DebugLogF(m_stage.m_pLog, " 仮設デコード解像度 IP = %d \n", quality);
    }
    return true;
}

// Known from the chosen format, else from a preroll (a video file) or the
// source's own fixed format.
bool CapturePipeline::ConnectFormatFromStream(const OfferedFormat* chosen) {
    int width = 0, height = 0;
    if (chosen != nullptr) {
        width = chosen->width;
        height = chosen->height;
    } else {
        const GstStateChangeReturn r = gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
        if (r == GST_STATE_CHANGE_FAILURE) return false;
        if (gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kPrerollTimeout) != GST_STATE_CHANGE_SUCCESS) {
            return false;  // a live source with no format listed, or no preroll in time
        }
        GstPtr<GstPad> pad(gst_element_get_static_pad(m_sink.get(), "sink"));
        GstCapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
        const GstStructure* s = caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
        if (s == nullptr || !gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)) {
            return false;
        }
        SetSinkCaps(width, height);
    }
    // Frames arrive top row first: a top-down grab image, negative height.
    return width > 0 && height > 0 && ConnectGrabFormat(m_stage, width, -height, kSinkBpp);
}

std::string CapturePipeline::NotPlayableReason() {
    if (!m_explainFailure) return {};
    // The streaming thread may post its error just after the state change failed.
    GstMessagePtr error(gst_bus_timed_pop_filtered(m_bus.get(), kErrorWait, GST_MESSAGE_ERROR));
    return error ? LogError(error.get(), m_stage.m_pLog) : std::string();
}

// --- running -------------------------------------------------------------------

bool CapturePipeline::Run() {
    if (!m_pipeline) return false;
    if (m_pace) g_object_set(m_pace.get(), "sync", TRUE, nullptr);
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return false;
    }
    if (gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kRunTimeout) == GST_STATE_CHANGE_FAILURE) {
        return false;
    }
    // The pop drops what comes before its match: a short file may have ended
    // already, and that end goes back to the bus for the watch.
    GstMessagePtr first(
        gst_bus_pop_filtered(m_bus.get(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (first && GST_MESSAGE_TYPE(first.get()) == GST_MESSAGE_EOS) {
        gst_bus_post(m_bus.get(), first.release());
    } else if (first) {
        LogError(first.get(), m_stage.m_pLog);
        return false;
    }
    m_passStart = gst_util_get_timestamp();
    m_busWatch = gst_bus_add_watch(m_bus.get(), &CapturePipeline::OnBusMessage, this);
    return true;
}

// Main loop: logs errors while the pipeline runs and loops a video file.
gboolean CapturePipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* p = static_cast<CapturePipeline*>(self);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        LogError(message, p->m_stage.m_pLog);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && p->m_pace) {
        p->OnFileEnd();
    }
    return G_SOURCE_CONTINUE;
}

// Holds a looped file at its end until the pass has lasted its duration, on a
// timer of the main loop, then starts it again.
void CapturePipeline::OnFileEnd() {
    if (m_passTimer != 0) return;
    gint64 duration = -1;
    GstClockTime pass = kLoopPassUnknown;
    if (gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0) {
        pass = std::max(static_cast<GstClockTime>(duration), kLoopPassFloor);
    }
    const GstClockTime elapsed = gst_util_get_timestamp() - m_passStart;
    if (elapsed >= pass) {
        StartPassAgain();
        return;
    }
    const GstClockTime wait = pass - elapsed;
    m_passTimer = g_timeout_add(static_cast<guint>((wait + GST_MSECOND - 1) / GST_MSECOND), &CapturePipeline::OnPassEnd,
                                this);
}

gboolean CapturePipeline::OnPassEnd(gpointer self) {
    auto* p = static_cast<CapturePipeline*>(self);
    p->m_passTimer = 0;
    p->StartPassAgain();
    return G_SOURCE_REMOVE;
}

// A seek back to the start, or, where the file cannot seek (a still
// picture's decoder refuses it), a new preroll from the start: back to ready,
// which rewinds the file, and on to playing.
void CapturePipeline::StartPassAgain() {
    m_passStart = gst_util_get_timestamp();
    if (gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
        return;
    }
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ||
        gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        DebugLog(m_stage.m_pLog, "The video file cannot be started again\n");
    }
}

void CapturePipeline::RemoveWatch() {
    if (m_passTimer != 0) g_source_remove(m_passTimer);
    m_passTimer = 0;
    if (m_busWatch != 0) gst_bus_remove_watch(m_bus.get());
    m_busWatch = 0;
}

void CapturePipeline::Stop() {
    RemoveWatch();
    if (m_pipeline) {
        // Going to NULL deactivates every pad, which waits for the streaming
        // threads to leave their loops, and with them the appsink callback.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }
}
