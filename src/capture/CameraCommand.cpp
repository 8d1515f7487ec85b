// The camera command on GStreamer. The pipeline is
//   source ! capsfilter ! [decoder] ! videoconvert ! appsink (BGRx)
// and the appsink hands each frame to SGrabCB::BufferCB on its streaming thread.
#include "capture/CameraCommand.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/DeviceList.h"
#include "capture/FrameSource.h"
#include "capture/GrabImage.h"
#include "capture/GstCapture.h"
#include "common/FrameStats.h"
#include "common/Log.h"
#include "view/Composite.h"

namespace {

constexpr char kSourceName[] = "Video Capture";
constexpr char kGrabberName[] = "Sample Grabber";
constexpr char kPaceName[] = "pace";  // holds a video file to the clock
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

// Frames reach the appsink as 32-bit blue, green, red, unused: videoconvert
// makes these faster than 24-bit pixels, with the same colour bytes, and the
// hand-off drops the fourth byte in the copy it makes anyway.
constexpr char kSinkFormat[] = "BGRx";
constexpr int kSinkBpp = 32;

// The test pattern: a moving picture at a fixed format, offered as its own.
constexpr int kTestWidth = 1280, kTestHeight = 720, kTestRate = 30;

// Where the camera command takes its frames from.
struct SourceChoice {
    enum Kind { Device, DevicePath, TestPattern, File } kind = Device;
    int index = -1;    // Device: index in the device list; -1 for the stage's m_nDevice
    std::string path;  // DevicePath, File
};
SourceChoice g_source;
std::function<GstElement*()> g_testElement;

// The error box of a failed build step.
void Fail(IDialogs& dialogs, const char* text) { dialogs.ErrorBox(text); }

GstElementPtr Own(GstElement* element) {
    if (element != nullptr) gst_object_ref_sink(element);
    return GstElementPtr(element);
}

GstElementPtr MakeElement(const char* factory, const char* name = nullptr) {
    return Own(gst_element_factory_make(factory, name));
}

// The running pipeline and everything it holds.
class GstFrameSource final : public IFrameSource {
public:
    explicit GstFrameSource(OverlayStage& stage) : m_stage(stage) {}
    ~GstFrameSource() override { Stop(); }

    bool Run() override;
    void Stop() override;

    OverlayStage& m_stage;
    GstElementPtr m_pipeline;
    GstObjectPtr<GstBus> m_bus;
    GstElementPtr m_source;
    GstCapsPtr m_sourceCaps;  // the device's own list of formats, when the device monitor gave one
    GstElementPtr m_capsFilter;
    GstElementPtr m_convert;
    GstElementPtr m_sink;
    std::vector<GstElementPtr> m_decoders;
    bool m_loop = false;      // a video file: start again at its end

private:
    void WatchBus();
    bool WaitForPassEnd(GstClockTime passStart);
    std::thread m_busThread;
    std::atomic<bool> m_stopBus{false};
};

// Streaming thread: the newest frame, read with the stride the buffer carries.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer user) {
    auto* stage = static_cast<OverlayStage*>(user);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstVideoInfo info;
    if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
        return GST_FLOW_OK;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return GST_FLOW_OK;
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int rows = GST_VIDEO_FRAME_HEIGHT(&frame);
    const size_t rowBytes =
        static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
    if (stride > 0 && rows > 0) {
        // Only the bytes the frame is known to have: the last row may lack its padding.
        const size_t length = static_cast<size_t>(stride) * (rows - 1) + rowBytes;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const double time = GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<double>(pts) / GST_SECOND : 0.0;
        stage->m_grabCB.BufferCB(time, static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                 length, static_cast<size_t>(stride));
    }
    gst_video_frame_unmap(&frame);
    return GST_FLOW_OK;
}

bool GstFrameSource::Run() {
    if (!m_pipeline) return false;
    if (m_loop && GST_IS_BIN(m_source.get())) {
        GstElementPtr pace(gst_bin_get_by_name(GST_BIN(m_source.get()), kPaceName));
        if (pace) g_object_set(pace.get(), "sync", TRUE, nullptr);
    }
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return false;
    }
    if (gst_element_get_state(m_pipeline.get(), nullptr, nullptr, kRunTimeout) == GST_STATE_CHANGE_FAILURE) {
        return false;
    }
    // The pop drops what comes before its match: a short file may have ended
    // already, and that end goes back to the bus for the loop.
    GstMessagePtr error(
        gst_bus_pop_filtered(m_bus.get(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (error && GST_MESSAGE_TYPE(error.get()) == GST_MESSAGE_EOS) {
        gst_bus_post(m_bus.get(), error.release());
    } else if (error) {
        GError* err = nullptr;
        gst_message_parse_error(error.get(), &err, nullptr);
        DebugLogF("Capture error: %s\n", err != nullptr ? err->message : "?");
        g_clear_error(&err);
        return false;
    }
    m_stopBus = false;
    m_busThread = std::thread([this] { WatchBus(); });
    return true;
}

// Logs errors while the pipeline runs and starts a video file again at its end.
void GstFrameSource::WatchBus() {
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    GstClockTime passStart = gst_util_get_timestamp();
    while (!m_stopBus) {
        GstMessagePtr msg(gst_bus_timed_pop_filtered(m_bus.get(), GST_CLOCK_TIME_NONE, types));
        if (!msg || m_stopBus) break;
        if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(msg.get(), &err, nullptr);
            DebugLogF("Capture error: %s\n", err != nullptr ? err->message : "?");
            g_clear_error(&err);
        } else if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS && m_loop) {
            if (!WaitForPassEnd(passStart)) break;
            gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME,
                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
            passStart = gst_util_get_timestamp();
        }
    }
}

// Holds a looped file at its end until the pass has lasted its duration;
// false when the pipeline is being stopped meanwhile.
bool GstFrameSource::WaitForPassEnd(GstClockTime passStart) {
    gint64 duration = -1;
    GstClockTime pass = kLoopPassUnknown;
    if (gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) && duration > 0) {
        pass = std::max(static_cast<GstClockTime>(duration), kLoopPassFloor);
    }
    const GstClockTime elapsed = gst_util_get_timestamp() - passStart;
    if (elapsed >= pass) return true;
    GstMessagePtr stop(gst_bus_timed_pop_filtered(m_bus.get(), pass - elapsed, GST_MESSAGE_APPLICATION));
    return !stop && !m_stopBus;
}

void GstFrameSource::Stop() {
    if (m_busThread.joinable()) {
        m_stopBus = true;
        gst_bus_post(m_bus.get(), gst_message_new_application(nullptr, gst_structure_new_empty("stop")));
        m_busThread.join();
    }
    if (m_pipeline) {
        // Going to NULL deactivates every pad, which waits for the streaming
        // threads to leave their loops, and with them the appsink callback.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }
}

GstFrameSource* PipelineOf(OverlayStage& stage) { return static_cast<GstFrameSource*>(stage.m_pGraph); }

// --- the build steps ---------------------------------------------------------------

bool IsAllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The test pattern as a source: a moving picture, offered at one format only.
GstElement* MakeTestPattern() {
    GstElement* pattern = gst_element_factory_make("videotestsrc", nullptr);
    if (pattern == nullptr) return nullptr;
    g_object_set(pattern, "is-live", TRUE, "horizontal-speed", 4, nullptr);
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, kTestWidth, "height", G_TYPE_INT,
                                        kTestHeight, "framerate", GST_TYPE_FRACTION, kTestRate, 1, nullptr));
    return MakeFilteredSource(kSourceName, pattern, caps.get());
}

// A video file played as if it were live: decoded, then held to the clock.
void LinkDecodedVideo(GstElement*, GstPad* pad, gpointer user) {
    auto* pace = static_cast<GstElement*>(user);
    GstPad* sinkPad = gst_element_get_static_pad(pace, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    if (s != nullptr && g_str_has_prefix(gst_structure_get_name(s), "video/") && !gst_pad_is_linked(sinkPad)) {
        gst_pad_link(pad, sinkPad);
    }
    if (caps != nullptr) gst_caps_unref(caps);
    gst_object_unref(sinkPad);
}

// A file whose streams are all known and none of them video fails at once,
// with its reason, instead of waiting for a picture that never comes.
void CheckVideoLinked(GstElement* decode, gpointer user) {
    GstObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(static_cast<GstElement*>(user), "sink"));
    if (gst_pad_is_linked(sinkPad.get())) return;
    GError* err = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "The file has no video stream.");
    gst_element_post_message(decode, gst_message_new_error(GST_OBJECT(decode), err, nullptr));
    g_error_free(err);
}

GstElement* MakeFileSource(const std::string& path) {
    GstElement* bin = gst_bin_new(kSourceName);
    GstElement* file = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* pace = gst_element_factory_make("clocksync", kPaceName);
    if (bin == nullptr || file == nullptr || decode == nullptr || pace == nullptr) {
        for (GstElement* e : {bin, file, decode, pace}) {
            if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
        }
        return nullptr;
    }
    g_object_set(file, "location", path.c_str(), nullptr);
    // No clock while the build prerolls the file to learn its format; Run turns it on.
    g_object_set(pace, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(bin), file, decode, pace, nullptr);
    gst_element_link(file, decode);
    g_signal_connect(decode, "pad-added", G_CALLBACK(LinkDecodedVideo), pace);
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(CheckVideoLinked), pace);
    GstPad* pad = gst_element_get_static_pad(pace, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    return bin;
}

// Opens the device-th video source of the device monitor.
bool OpenMonitorDevice(GstFrameSource& p, IDialogs& dialogs, int device) {
    GstObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    if (!monitor || gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr) == 0) {
        Fail(dialogs, "デバイス列挙子の作成失敗");
        return false;
    }
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    if (devices == nullptr) {
        Fail(dialogs, "ビデオキャプチャデバイスが存在しません");
        return false;
    }
    // An index past the end binds nothing; adding the source then fails.
    if (GList* item = device >= 0 ? g_list_nth(devices, static_cast<guint>(device)) : nullptr) {
        auto* dev = static_cast<GstDevice*>(item->data);
        p.m_source = Own(gst_device_create_element(dev, kSourceName));
        p.m_sourceCaps.reset(gst_device_get_caps(dev));
        gchar* name = gst_device_get_display_name(dev);
        DebugLogF("Device: %s\n", name != nullptr ? name : "?");
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return true;
}

bool OpenDevice(GstFrameSource& p, IDialogs& dialogs, int device) {
    if (g_testElement) {
        p.m_source = Own(g_testElement());
    } else {
        struct stat st {};
        switch (g_source.kind) {
            case SourceChoice::Device:
                if (!OpenMonitorDevice(p, dialogs, g_source.index >= 0 ? g_source.index : device)) return false;
                break;
            case SourceChoice::DevicePath:
                if (stat(g_source.path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
                    Fail(dialogs, "ビデオキャプチャデバイスが存在しません");
                    return false;
                }
                p.m_source = MakeElement("v4l2src", kSourceName);
                if (!p.m_source) {
                    Fail(dialogs, "デバイス列挙子の作成失敗");
                    return false;
                }
                g_object_set(p.m_source.get(), "device", g_source.path.c_str(), nullptr);
                break;
            case SourceChoice::TestPattern:
                p.m_source = Own(MakeTestPattern());
                if (!p.m_source) {
                    Fail(dialogs, "デバイス列挙子の作成失敗");
                    return false;
                }
                break;
            case SourceChoice::File:
                if (stat(g_source.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    Fail(dialogs, "ビデオキャプチャデバイスが存在しません");
                    return false;
                }
                p.m_source = Own(MakeFileSource(g_source.path));
                if (!p.m_source) {
                    Fail(dialogs, "デバイス列挙子の作成失敗");
                    return false;
                }
                p.m_loop = true;
                break;
        }
    }
    DebugLog("Device Open Success.\n");
    return true;
}

bool SetupGrabber(GstFrameSource& p, IDialogs& dialogs) {
    p.m_sink = MakeElement("appsink", kGrabberName);
    if (!p.m_sink) {
        Fail(dialogs, "グラバフィルタの作成失敗");
        return false;
    }
    if (!GST_IS_APP_SINK(p.m_sink.get())) {
        Fail(dialogs, "グラバIFの取得失敗");
        return false;
    }
    GstAppSink* sink = GST_APP_SINK(p.m_sink.get());
    GstCapsPtr bgr(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kSinkFormat, nullptr));
    gst_app_sink_set_caps(sink, bgr.get());
    // The newest frame only: no queue of old frames and no waiting on the clock.
    gst_app_sink_set_max_buffers(sink, 1);
    gst_app_sink_set_drop(sink, TRUE);
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    gst_app_sink_set_callbacks(sink, &callbacks, &p.m_stage, nullptr);
    return true;
}

// The formats the source offers, in its order: every width, height and frame
// rate of its video caps (a list counts as its values, a range as its bounds).
void AppendValues(const GValue* v, std::vector<const GValue*>& out) {
    if (v == nullptr) return;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) AppendValues(gst_value_list_get_value(v, i), out);
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        out.push_back(gst_value_get_fraction_range_min(v));
        out.push_back(gst_value_get_fraction_range_max(v));
    } else {
        out.push_back(v);
    }
}

bool IsDecodable(const char* mediaType) {
    return std::strcmp(mediaType, "video/x-raw") == 0 || std::strcmp(mediaType, "image/jpeg") == 0 ||
           std::strcmp(mediaType, "video/x-dv") == 0;
}

std::vector<OfferedFormat> OfferedFormats(const GstCaps* caps) {
    std::vector<OfferedFormat> out;
    if (caps == nullptr || gst_caps_is_any(caps)) return out;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        if (!IsDecodable(gst_structure_get_name(s))) continue;
        if (features != nullptr && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
            continue;
        }
        std::vector<const GValue*> widths, heights, rates;
        AppendValues(gst_structure_get_value(s, "width"), widths);
        AppendValues(gst_structure_get_value(s, "height"), heights);
        AppendValues(gst_structure_get_value(s, "framerate"), rates);
        for (const GValue* w : widths) {
            for (const GValue* h : heights) {
                for (const GValue* r : rates) {
                    if (!G_VALUE_HOLDS_INT(w) || !G_VALUE_HOLDS_INT(h) || !GST_VALUE_HOLDS_FRACTION(r)) continue;
                    out.push_back({gst_structure_get_name(s), g_value_get_int(w), g_value_get_int(h),
                                   gst_value_get_fraction_numerator(r), gst_value_get_fraction_denominator(r)});
                }
            }
        }
    }
    return out;
}

std::vector<OfferedFormat> QuerySourceFormats(GstFrameSource& p) {
    GstCapsPtr caps;
    if (p.m_sourceCaps) {
        caps.reset(gst_caps_ref(p.m_sourceCaps.get()));
    } else {
        // A device answers with its formats once it is open (ready state).
        gst_element_set_state(p.m_source.get(), GST_STATE_READY);
        GstObjectPtr<GstPad> pad(gst_element_get_static_pad(p.m_source.get(), "src"));
        if (pad) caps.reset(gst_pad_query_caps(pad.get(), nullptr));
        gst_element_set_state(p.m_source.get(), GST_STATE_NULL);
    }
    return OfferedFormats(caps.get());
}

// The chosen size and rate as a caps filter; the media type stays the one the
// chosen format was offered with, so the decoder it needs is known now.
void ApplyCaptureFormat(GstFrameSource& p, const OfferedFormat& f) {
    GstCapsPtr caps(gst_caps_new_simple(f.mediaType.c_str(), "width", G_TYPE_INT, f.width, "height", G_TYPE_INT,
                                        f.height, "framerate", GST_TYPE_FRACTION, f.rateNum, f.rateDen, nullptr));
    g_object_set(p.m_capsFilter.get(), "caps", caps.get(), nullptr);
    GstCapsPtr sinkCaps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kSinkFormat, "width", G_TYPE_INT,
                                            f.width, "height", G_TYPE_INT, f.height, nullptr));
    gst_app_sink_set_caps(GST_APP_SINK(p.m_sink.get()), sinkCaps.get());
}

// Source, caps filter, the decoder the format needs, videoconvert, appsink.
bool ConnectStream(GstFrameSource& p, const OfferedFormat* chosen) {
    if (chosen != nullptr && chosen->mediaType == "image/jpeg") {
        p.m_decoders.push_back(MakeElement("jpegdec"));
    } else if (chosen != nullptr && chosen->mediaType == "video/x-dv") {
        p.m_decoders.push_back(MakeElement("dvdec"));
    }
    std::vector<GstElement*> chain{p.m_source.get(), p.m_capsFilter.get()};
    for (GstElementPtr& d : p.m_decoders) {
        if (!d || !gst_bin_add(GST_BIN(p.m_pipeline.get()), d.get())) return false;
        chain.push_back(d.get());
    }
    chain.push_back(p.m_convert.get());
    chain.push_back(p.m_sink.get());
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) return false;
    }
    return true;
}

// With statistics on: stamps each frame as it leaves the decoder (for a video
// file, once held to its time) and enters the colour conversion. The conversion
// and the appsink run on this same streaming thread, so the stamp is the one
// of the frame that the hand-off receives next.
GstPadProbeReturn StampDecodedFrame(GstPad*, GstPadProbeInfo*, gpointer user) {
    static_cast<SGrabCB*>(user)->m_nFrameClock = FrameStats::NowNs();
    return GST_PAD_PROBE_OK;
}

void StampFramesForStats(GstFrameSource& p) {
    if (FrameStats::Active() == nullptr) return;
    GstObjectPtr<GstPad> pad(gst_element_get_static_pad(p.m_convert.get(), "sink"));
    if (pad) gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, StampDecodedFrame, &p.m_stage.m_grabCB, nullptr);
}

// Logs the pipeline's elements in stream order; a DV decoder decodes at its
// highest quality, which is its full resolution.
bool SetupDvDecoder(GstFrameSource& p) {
    std::vector<GstElement*> chain{p.m_source.get(), p.m_capsFilter.get()};
    for (GstElementPtr& d : p.m_decoders) chain.push_back(d.get());
    chain.push_back(p.m_convert.get());
    chain.push_back(p.m_sink.get());
    for (GstElement* e : chain) {
        // Elements by their kind (v4l2src, jpegdec, ...); a source bin by its name.
        GstElementFactory* factory = gst_element_get_factory(e);
        const char* kind = factory != nullptr && !GST_IS_BIN(e)
                               ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))
                               : GST_OBJECT_NAME(e);
        DebugLogF("使用フィルタ = %s \n", kind);
        if (std::strcmp(kind, "dvdec") != 0) continue;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "quality") == nullptr) return false;
        int quality = 0;
        g_object_get(e, "quality", &quality, nullptr);
        DebugLogF(" 既設デコード解像度 IP = %d \n", quality);
        g_object_set(e, "quality", 5, nullptr);  // colour, highest quality
        g_object_get(e, "quality", &quality, nullptr);
        DebugLogF(" 仮設デコード解像度 IP = %d \n", quality);
    }
    return true;
}

// The grab image in the format the appsink will receive: known from the chosen
// format, else from a preroll (a video file) or the source's own fixed format.
bool CreateGrabImageFromStream(GstFrameSource& p, OverlayStage& stage, const OfferedFormat* chosen) {
    int width = 0, height = 0;
    if (chosen != nullptr) {
        width = chosen->width;
        height = chosen->height;
    } else {
        const GstStateChangeReturn r = gst_element_set_state(p.m_pipeline.get(), GST_STATE_PAUSED);
        if (r == GST_STATE_CHANGE_FAILURE) return false;
        if (gst_element_get_state(p.m_pipeline.get(), nullptr, nullptr, kPrerollTimeout) != GST_STATE_CHANGE_SUCCESS) {
            return false;  // a live source with no format listed, or no preroll in time
        }
        GstObjectPtr<GstPad> pad(gst_element_get_static_pad(p.m_sink.get(), "sink"));
        GstCapsPtr caps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
        GstVideoInfo info;
        if (!caps || !gst_video_info_from_caps(&info, caps.get())) return false;
        width = GST_VIDEO_INFO_WIDTH(&info);
        height = GST_VIDEO_INFO_HEIGHT(&info);
        GstCapsPtr sinkCaps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kSinkFormat, "width", G_TYPE_INT,
                                                width, "height", G_TYPE_INT, height, nullptr));
        gst_app_sink_set_caps(GST_APP_SINK(p.m_sink.get()), sinkCaps.get());
    }
    // Frames arrive top row first: a top-down grab image, negative height.
    return width > 0 && height > 0 && CreateGrabImage(stage, width, -height, kSinkBpp);
}

// Why a video file or device path given as the source could not be started:
// GStreamer's own words from the bus, or empty for any other source.
std::string NotPlayableReason(GstFrameSource& p) {
    if (g_testElement || (g_source.kind != SourceChoice::File && g_source.kind != SourceChoice::DevicePath)) {
        return {};
    }
    // The streaming thread may post its error just after the state change failed.
    GstMessagePtr error(gst_bus_timed_pop_filtered(p.m_bus.get(), kErrorWait, GST_MESSAGE_ERROR));
    if (!error) return {};
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(error.get(), &err, &debug);
    std::string reason = err != nullptr && err->message != nullptr ? err->message : "";
    DebugLogF("Capture error: %s (%s)\n", reason.c_str(), debug != nullptr ? debug : "");
    g_clear_error(&err);
    g_free(debug);
    return reason;
}

}  // namespace

GstElement* MakeFilteredSource(const char* name, GstElement* element, const GstCaps* caps) {
    GstElement* bin = gst_bin_new(name);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (bin == nullptr || filter == nullptr) {
        for (GstElement* e : {bin, filter, element}) {
            if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
        }
        return nullptr;
    }
    g_object_set(filter, "caps", caps, nullptr);
    gst_bin_add_many(GST_BIN(bin), element, filter, nullptr);
    gst_element_link(element, filter);
    GstObjectPtr<GstPad> pad(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return bin;
}

bool EnsureGstInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) DebugLogF("GStreamer: %s\n", err != nullptr ? err->message : "?");
        g_clear_error(&err);
    });
    return ok;
}

std::vector<OfferedFormat> OfferedFormatsOf(const GstCaps* caps) { return OfferedFormats(caps); }

void SetCameraSourceElementForTest(std::function<GstElement*()> make) { g_testElement = std::move(make); }

void SetCameraSource(const std::string& source) {
    g_source = SourceChoice{};
    struct stat st {};
    if (source.empty()) return;
    if (IsAllDigits(source)) {
        g_source.index = std::stoi(source);
    } else if (source == "test") {
        g_source.kind = SourceChoice::TestPattern;
    } else if (source.rfind("/dev/", 0) == 0 || (stat(source.c_str(), &st) == 0 && S_ISCHR(st.st_mode))) {
        g_source.kind = SourceChoice::DevicePath;
        g_source.path = source;
    } else {
        g_source.kind = SourceChoice::File;
        g_source.path = source;
    }
}

bool BuildGraph(OverlayStage& stage, IDialogs& dialogs) {
    ReleaseGraph(stage);
    auto* p = new GstFrameSource(stage);
    stage.m_pGraph = p;

    if (!EnsureGstInit() || !(p->m_pipeline = Own(gst_pipeline_new("Mirasoku capture")))) {
        Fail(dialogs, "フィルタグラフの作成失敗");
        return false;
    }
    p->m_bus.reset(gst_pipeline_get_bus(GST_PIPELINE(p->m_pipeline.get())));
    if (!p->m_bus) {
        Fail(dialogs, "メディアコントロールIFの取得失敗");
        return false;
    }
    if (!OpenDevice(*p, dialogs, stage.m_nDevice)) {
        Fail(dialogs, "カメラデバイスが設定できません");
        return false;
    }
    if (!p->m_source || !gst_bin_add(GST_BIN(p->m_pipeline.get()), p->m_source.get())) {
        Fail(dialogs, "キャプチャフィルタの追加失敗");
        return false;
    }
    if (!SetupGrabber(*p, dialogs)) {
        Fail(dialogs, "グラバフィルタの設定失敗");
        return false;
    }
    gst_bin_add(GST_BIN(p->m_pipeline.get()), p->m_sink.get());
    p->m_capsFilter = MakeElement("capsfilter");
    p->m_convert = MakeElement("videoconvert");
    if (!p->m_capsFilter || !p->m_convert) {
        Fail(dialogs, "キャプチャフィルタの作成失敗");
        return false;
    }
    if (!gst_bin_add(GST_BIN(p->m_pipeline.get()), p->m_capsFilter.get()) ||
        !gst_bin_add(GST_BIN(p->m_pipeline.get()), p->m_convert.get())) {
        Fail(dialogs, "キャプチャグラフの接続失敗");
        return false;
    }

    const std::vector<OfferedFormat> offered = QuerySourceFormats(*p);
    CaptureFormatList list;
    ListCaptureFormats(offered, list);
    const int choice = ChooseCaptureFormatOrFastest(list);
    const OfferedFormat* chosen = choice >= 0 ? &offered[list.m_nOffered[choice]] : nullptr;
    if (const OfferedFormat* picked = FindChosenFormat(offered)) chosen = picked;  // the user's choice
    SetLastOfferedFormats(offered);
    if (chosen != nullptr) {
        ApplyCaptureFormat(*p, *chosen);
    } else {
        DebugLog("No format listed: the source's own format is used\n");
    }

    if (!ConnectStream(*p, chosen)) {
        Fail(dialogs, "レンダリングフィルタの接続失敗");
        return false;
    }
    StampFramesForStats(*p);
    if (!SetupDvDecoder(*p)) {
        Fail(dialogs, "DVデコーダの設定失敗");
        return false;
    }
    if (!CreateGrabImageFromStream(*p, stage, chosen)) {
        const std::string reason = NotPlayableReason(*p);
        Fail(dialogs, reason.empty() ? "画像領域の確保に失敗" : ("動画として再生できません\n" + reason).c_str());
        return false;
    }
    return true;
}

void ReleaseGraph(OverlayStage& stage) {
    if (GstFrameSource* p = PipelineOf(stage)) {
        p->Stop();
        stage.m_pGraph = nullptr;
        delete p;
    }
    ReleaseGrabImage(stage);
}

void OnStartCamera(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host) {
    if (!BuildGraph(stage, dialogs)) {
        dialogs.AppMessageBox("フィルタグラフの構築失敗");
        return;
    }
    stage.m_imgCamera.Destroy();
    if (!stage.m_imgCamera.Create(stage.m_grabInfo.biWidth, stage.m_grabInfo.biHeight, 24)) {
        dialogs.AppMessageBox("構築失敗");
        return;
    }
    if (host.clientSize) {
        int w = 0, h = 0;
        host.clientSize(w, h);
        UpdateDisplayScale(stage, w, h);
    }
    if (host.enterCameraLook) host.enterCameraLook();

    stage.m_grabCB.m_requestRepaint = host.requestRepaint;
    if (!stage.m_pGraph->Run()) {
        dialogs.ErrorBox("フィルタグラフ実行失敗");
        dialogs.AppMessageBox("実行失敗");
        ReleaseGraph(stage);
    }
}

void OnViewCreateCapture(OverlayStage& stage) {
    EnsureGstInit();
    stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
    stage.m_grabCB.m_pStage = &stage;
}

void OnViewDestroyCapture(OverlayStage& stage) {
    ReleaseGraph(stage);
    stage.m_grabCB.m_requestRepaint = nullptr;
}

// How the capture steps map onto GStreamer, each keeping its message:
//   creating the filter graph          gst_pipeline_new
//   media control interface            the pipeline's bus
//   device enumerator / no device      GstDeviceMonitor ("Video/Source"); for a device
//                                      path, a test pattern or a file: its source element
//                                      cannot be made / the device or file is missing
//   adding the capture filter          the source element added to the pipeline; an
//                                      index past the device list binds none
//   grabber filter / its interface     appsink, and that it is an appsink; buffering,
//                                      one-shot and callback settings cannot fail here
//   capture filter creation / graph    capsfilter and videoconvert made / added
//   listing and applying formats       the device's caps (or its source pad's, once
//                                      open); the choice becomes the caps filter's caps
//   rendering connection               linking source, filter, decoder, convert, sink
//   DV decoder                         dvdec's quality set to its highest (full) level
//   image area                         the grab image at the format the appsink receives
//   notification window                none: nothing listens to pipeline events
//   run                                the pipeline set to playing
