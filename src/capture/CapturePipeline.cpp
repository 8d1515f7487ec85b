#include "capture/CapturePipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

#include "capture/FormatList.h"
#include "capture/GrabCB.h"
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
// How long a preroll (a video file) may take before it fails, and how long a
// preroll refused at once waits for the error that says why: the streaming
// thread may post it just after the refusal. Timers of the main loop, never
// a wait.
constexpr guint kPrerollTimeoutMs = 10000;
constexpr guint kErrorWaitMs = 500;
// Frames in a row that do not decode before the view says so.
constexpr int kRefusedRun = 10;
// Messages the streaming thread posts for the main loop.
constexpr char kFrameSizeMessage[] = "mirasoku-frame-size";
constexpr char kRefusedMessage[] = "mirasoku-frames-refused";
// Why a running pipeline stopped, where GStreamer's words say too little.
constexpr char kStreamEnded[] = "映像が終わりました";
constexpr char kNotNegotiated[] = "映像の新しい形式に合わせられません";
constexpr char kCannotRestart[] = "動画を最初から再生できません";
constexpr char kNoPictures[] = "動画から映像が来ません";
// A pass of a looped video file lasts at least the file's duration, or this
// long when it has none (a still picture), and never less than the floor: a
// file of one frame would otherwise be started again as fast as it decodes.
constexpr GstClockTime kLoopPassUnknown = GST_SECOND;
constexpr GstClockTime kLoopPassFloor = 10 * GST_MSECOND;

// Whether a streaming thread stopped because the caps could not be agreed on.
bool IsNotNegotiated(GstMessage* error) {
    const GstStructure* details = nullptr;
    gst_message_parse_error_details(error, &details);
    gint flow = GST_FLOW_OK;
    return details != nullptr && gst_structure_get_int(details, "flow-return", &flow) &&
           flow == GST_FLOW_NOT_NEGOTIATED;
}

// Logs an error message; its text, or empty.
std::string LogError(GstMessage* error, Log* log) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(error, &err, &debug);
    std::string text = IsNotNegotiated(error)                      ? kNotNegotiated
                       : err != nullptr && err->message != nullptr ? err->message
                                                                   : "";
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
bool HandOffJpegSample(CapturePipeline::SinkTarget& target, GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    const bool handed = HandOffJpegFrame(*target.grab, target.jpeg, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return handed;
}

// Streaming thread: a raw frame, read with the stride the buffer carries;
// false when it was refused.
bool HandOffRawSample(SGrabCB& grab, GstBuffer* buffer, GstVideoInfo& info) {
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return false;
    bool handed = false;
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420) {
        handed = HandOffYuvFrame(grab, YuvPlanesOf(frame), YuvMatrixOf(info));
        gst_video_frame_unmap(&frame);
        return handed;
    }
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int rows = GST_VIDEO_FRAME_HEIGHT(&frame);
    const size_t rowBytes = static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)) *
                            GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
    if (stride > 0 && rows > 0) {
        // Only the bytes the frame is known to have: the last row may lack its padding.
        const size_t length = static_cast<size_t>(stride) * (rows - 1) + rowBytes;
        handed = BufferCB(grab, static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), length,
                          static_cast<size_t>(stride));
    }
    gst_video_frame_unmap(&frame);
    return handed;
}

void PostFromSink(CapturePipeline::SinkTarget& target, GstStructure* s) {
    gst_element_post_message(target.sink, gst_message_new_application(GST_OBJECT(target.sink), s));
}

// Streaming thread: a frame of a size other than the connected one is left
// out, and the new size posted once for the main loop, which connects it.
bool FitsConnectedSize(CapturePipeline::SinkTarget& target, int width, int height) REQUIRES(target.format) {
    if (width == target.width && height == target.height) return true;
    if (width > 0 && height > 0 && (width != target.announcedWidth || height != target.announcedHeight)) {
        target.announcedWidth = width;
        target.announcedHeight = height;
        PostFromSink(target, gst_structure_new(kFrameSizeMessage, "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                               height, nullptr));
    }
    return false;
}

// Streaming thread: a run of refused frames long enough to tell is posted,
// and so is the first frame that decodes after it.
void NoteHandOff(CapturePipeline::SinkTarget& target, bool handed) {
    const bool wasRefusing = target.refusedRun >= kRefusedRun;
    target.refusedRun = handed ? 0 : std::min(target.refusedRun + 1, kRefusedRun);
    const bool refusing = target.refusedRun >= kRefusedRun;
    if (refusing != wasRefusing) {
        PostFromSink(target, gst_structure_new(kRefusedMessage, "refused", G_TYPE_BOOLEAN, refusing, nullptr));
    }
}

void CountDropped(const SGrabCB& grab) {
    if (grab.m_pStats != nullptr) grab.m_pStats->CountDropped();
}

// Streaming thread: the newest frame.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer user) {
    auto& target = *static_cast<CapturePipeline::SinkTarget*>(user);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    target.samples.fetch_add(1, std::memory_order_relaxed);
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstCaps* caps = gst_sample_get_caps(sample.get());
    const GstStructure* s = caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (buffer == nullptr || s == nullptr || !gst_structure_get_int(s, "width", &width) ||
        !gst_structure_get_int(s, "height", &height)) {
        return GST_FLOW_OK;
    }
    if (!target.format.TryLock()) {
        CountDropped(*target.grab);
        return GST_FLOW_OK;
    }
    const MutexLock lock(target.format, std::adopt_lock);
    if (!FitsConnectedSize(target, width, height)) {
        CountDropped(*target.grab);
        return GST_FLOW_OK;
    }
    if (IsJpeg(caps)) {
        NoteHandOff(target, HandOffJpegSample(target, buffer));
        return GST_FLOW_OK;
    }
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return GST_FLOW_OK;
    NoteHandOff(target, HandOffRawSample(*target.grab, buffer, info));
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
    m_target.sink = m_sink.get();
    return m_sink != nullptr;
}

bool CapturePipeline::GrabberIsAppSink() const { return GST_IS_APP_SINK(m_sink.get()); }

// The sink takes frames of any size: the hand-off follows a new one.
void CapturePipeline::SetupGrabber() {
    GstAppSink* sink = GST_APP_SINK(m_sink.get());
    GstCapsPtr caps(gst_caps_from_string(kSinkCaps));
    gst_app_sink_set_caps(sink, caps.get());
    // The newest frame only: no queue of old frames and no waiting on the clock.
    gst_app_sink_set_max_buffers(sink, 1);
    gst_app_sink_set_drop(sink, TRUE);
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    gst_app_sink_set_callbacks(sink, &callbacks, &m_target, nullptr);
    gst_bin_add(GST_BIN(m_pipeline.get()), m_sink.get());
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

// Frames arrive top row first: a top-down grab image, negative height.
bool CapturePipeline::ConnectLocked(int width, int height) {
    m_target.width = m_target.height = 0;
    if (width <= 0 || height <= 0 || !ConnectGrabFormat(m_stage, width, -height, kSinkBpp)) return false;
    m_target.width = width;
    m_target.height = height;
    return true;
}

bool CapturePipeline::ConnectFrameSize(int width, int height) {
    const MutexLock lock(m_target.format);
    return ConnectLocked(width, height);
}

bool CapturePipeline::FollowFrameSize(int width, int height) {
    const MutexLock lock(m_target.format);
    const GrabInfo& f = m_stage.m_grabInfo;
    if (ConnectLocked(width, height) && m_stage.m_frames.Create(f.biWidth, f.biHeight)) return true;
    m_target.width = m_target.height = 0;
    ReleaseGrabFormat(m_stage);
    return false;
}

bool CapturePipeline::Preroll() {
    WatchBus();
    m_phase = Phase::Prerolling;
    const GstStateChangeReturn r = gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
    if (r == GST_STATE_CHANGE_NO_PREROLL) {
        m_phase = Phase::Built;
        return false;  // a live source with no format listed
    }
    // A preroll refused at once waits a little for the error that says why,
    // any other for its answer up to its bound.
    m_answerTimer = g_timeout_add(r == GST_STATE_CHANGE_FAILURE ? kErrorWaitMs : kPrerollTimeoutMs,
                                  &CapturePipeline::OnAnswerTimeout, this);
    return true;
}

bool CapturePipeline::ConnectPrerolledFormat() {
    GstPtr<GstPad> pad(gst_element_get_static_pad(m_sink.get(), "sink"));
    GstCapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
    const GstStructure* s = caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    int width = 0, height = 0;
    return s != nullptr && gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
           ConnectFrameSize(width, height);
}

// --- running -------------------------------------------------------------------

bool CapturePipeline::Run() {
    if (!m_pipeline) return false;
    if (m_pace) g_object_set(m_pace.get(), "sync", TRUE, nullptr);
    WatchBus();
    m_phase = Phase::Starting;
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        m_phase = Phase::Built;
        return false;
    }
    return true;
}

void CapturePipeline::WatchBus() {
    if (m_busWatch == 0) m_busWatch = gst_bus_add_watch(m_bus.get(), &CapturePipeline::OnBusMessage, this);
}

// Main loop. The handler may release the pipeline, and with it this watch.
gboolean CapturePipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    static_cast<CapturePipeline*>(self)->OnMessage(message);
    return G_SOURCE_CONTINUE;
}

void CapturePipeline::OnMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: Fail(LogError(message, m_stage.m_pLog)); break;
        case GST_MESSAGE_EOS:
            if (m_pace) {
                OnFileEnd();
            } else {
                Fail(kStreamEnded);
            }
            break;
        case GST_MESSAGE_STATE_CHANGED: OnStateChanged(message); break;
        case GST_MESSAGE_APPLICATION: OnApplication(message); break;
        default: break;
    }
}

// The pipeline's own state: prerolled, or playing.
void CapturePipeline::OnStateChanged(GstMessage* message) {
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_pipeline.get())) return;
    GstState now = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, nullptr, &now, &pending);
    if (pending != GST_STATE_VOID_PENDING) return;
    if (m_phase == Phase::Prerolling && now == GST_STATE_PAUSED) {
        m_phase = Phase::Built;
        if (m_answerTimer != 0) g_source_remove(m_answerTimer);
        m_answerTimer = 0;
        if (auto prerolled = m_events.prerolled) prerolled(true, std::string());
    } else if (m_phase == Phase::Starting && now == GST_STATE_PLAYING) {
        m_phase = Phase::Running;
        m_passStart = gst_util_get_timestamp();
        m_passSamples = 0;
        if (auto started = m_events.started) started(true);
    }
}

// What the streaming thread posted: a new frame size, or frames that do not decode.
void CapturePipeline::OnApplication(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    if (s == nullptr || (m_phase != Phase::Starting && m_phase != Phase::Running)) return;
    int width = 0, height = 0;
    gboolean refused = FALSE;
    if (gst_structure_has_name(s, kFrameSizeMessage) && gst_structure_get_int(s, "width", &width) &&
        gst_structure_get_int(s, "height", &height)) {
        DebugLogF(m_stage.m_pLog, "New frame size: %d x %d\n", width, height);
        if (auto resized = m_events.resized) resized(width, height);
    } else if (gst_structure_has_name(s, kRefusedMessage) && gst_structure_get_boolean(s, "refused", &refused)) {
        DebugLog(m_stage.m_pLog, refused ? "Frames do not decode\n" : "Frames decode again\n");
        if (auto note = m_events.refused) note(refused != FALSE);
    }
}

// The events are copied first: the handler may release the pipeline.
void CapturePipeline::Fail(const std::string& reason) {
    switch (m_phase) {
        case Phase::Prerolling: {
            m_phase = Phase::Built;
            if (m_answerTimer != 0) g_source_remove(m_answerTimer);
            m_answerTimer = 0;
            if (auto prerolled = m_events.prerolled) prerolled(false, m_explainFailure ? reason : std::string());
            break;
        }
        case Phase::Starting:
            m_phase = Phase::Built;
            if (auto started = m_events.started) started(false);
            break;
        case Phase::Running:
            m_phase = Phase::Built;
            DebugLogF(m_stage.m_pLog, "The camera stopped: %s\n", reason.c_str());
            if (auto stopped = m_events.stopped) stopped(reason);
            break;
        case Phase::Built: break;
    }
}

gboolean CapturePipeline::OnAnswerTimeout(gpointer self) {
    auto* p = static_cast<CapturePipeline*>(self);
    p->m_answerTimer = 0;
    p->Fail(std::string());
    return G_SOURCE_REMOVE;
}

// Holds a looped file at its end until the pass has lasted its duration, on a
// timer of the main loop, then starts it again. A pass that brought no frame
// at all (a file cut short or overwritten while it plays) stops the camera:
// the sink counts each frame before the end that follows it is posted.
void CapturePipeline::OnFileEnd() {
    if (m_passTimer != 0) return;
    const uint64_t samples = m_target.samples.load(std::memory_order_relaxed);
    if (samples == m_passSamples) {
        Fail(kNoPictures);
        return;
    }
    m_passSamples = samples;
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
        Fail(kCannotRestart);
    }
}

void CapturePipeline::RemoveWatch() {
    for (guint* timer : {&m_passTimer, &m_answerTimer}) {
        if (*timer != 0) g_source_remove(*timer);
        *timer = 0;
    }
    if (m_busWatch != 0) gst_bus_remove_watch(m_bus.get());
    m_busWatch = 0;
}

void CapturePipeline::Stop() {
    RemoveWatch();
    m_phase = Phase::Built;
    if (m_pipeline) {
        // Going to NULL deactivates every pad, which waits for the streaming
        // threads to leave their loops, and with them the appsink callback.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }
}
