/*
 * Feeds finished pictures into a GStreamer pipeline through an appsrc. Start joins a fixed head,
 * which converts and scales, to the caller's tail and sets the pipeline playing; Push hands over
 * pictures with their timestamps; Finish sends end-of-stream and waits for it to come through.
 * While the pipeline runs, a bus watch reports the first error to the failure handler, and the
 * atomic failed flag makes Push refuse pictures from then on.
 */
#include "output/GstOutput.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>

#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"
#include "common/Log.h"

namespace {

// Pictures the pipeline may hold before it has taken them: a few frames, so
// that an encoder falling behind drops frames instead of gathering them.
constexpr guint64 kQueueLimit = 3;

// Keeps the pushed picture alive while GStreamer reads its bytes.
void ReleasePicture(gpointer data) { delete static_cast<std::shared_ptr<const CImage>*>(data); }

// BGRx is the byte order of the 32-bit images: blue, green, red and a fourth byte that is ignored.
std::string PictureCaps(int width, int height, int fps) {
    char caps[160];
    std::snprintf(caps, sizeof caps, "video/x-raw,format=BGRx,width=%d,height=%d,framerate=%d/1,pixel-aspect-ratio=1/1",
                  width, height, fps);
    return caps;
}

}  // namespace

// Measures first, then prints. The format may take up to two strings, a then b. The size() + 1
// lets snprintf put its terminator where the string keeps its own; a formatting error gives an
// empty text.
std::string FormatMessage(const char* format, const std::string& a, const std::string& b) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

// The result points into needs and is valid only as long as that vector is unchanged. When
// GStreamer cannot start, nothing can be looked up, so the first need is reported.
const NeededElement* MissingElement(const std::vector<NeededElement>& needs) {
    if (!EnsureGstInit()) return needs.empty() ? nullptr : &needs.front();
    for (const NeededElement& need : needs) {
        GstPtr<GstElementFactory> factory(gst_element_factory_find(need.element));
        if (!factory) return &need;
    }
    return nullptr;
}

struct GstOutput::Impl {
    GstElementPtr pipeline;
    GstElement* source = nullptr;  // the appsrc, owned by the pipeline
    GstPtr<GstBus> bus;
    guint busWatch = 0;
    OnFailure onFailure;
    Log* log = nullptr;
    int fps = 30;
    int sourceWidth = 0, sourceHeight = 0;  // the caps the appsrc has now (worker thread)
    std::atomic<bool> failed{false};

    ~Impl() {
        // The watch holds a bare pointer to this Impl, so it goes first. GStreamer also wants a
        // pipeline in the NULL state before its last reference is dropped.
        StopWatching();
        if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    void StopWatching() {
        if (busWatch != 0) gst_bus_remove_watch(bus.get());
        busWatch = 0;
    }

    // Main loop. The failure handler may delete the output, and with it this
    // watch: nothing of it is touched after the call.
    static gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The exchange lets only the first error through to the handler; one broken element often
        // brings a series of them.
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || self->failed.exchange(true)) return G_SOURCE_CONTINUE;
        const OutputFailure failure = FailureOf(message, self->log);
        // The handler is copied to the stack because it may delete this Impl, and with it the
        // member, while it runs.
        const OnFailure onFailure = self->onFailure;
        if (onFailure) onFailure(failure);
        return G_SOURCE_CONTINUE;
    }

    // Static, so that Start and Finish can use it on messages they pop themselves. The text is
    // copied before the GError is freed.
    static OutputFailure FailureOf(GstMessage* message, Log* log) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        OutputFailure failure;
        failure.text = error != nullptr ? error->message : "?";
        failure.noSpace = error != nullptr &&
                          g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
        DebugLogF(log, "output: %s (%s)\n", failure.text.c_str(), debug != nullptr ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        return failure;
    }

    // Changes only what the appsrc announces. The size after videoscale is fixed by the head's
    // caps, so the tail sees the same size when the camera's changes.
    void SetSourceSize(int width, int height) {
        GstCapsPtr caps(gst_caps_from_string(PictureCaps(width, height, fps).c_str()));
        gst_app_src_set_caps(GST_APP_SRC(source), caps.get());
        sourceWidth = width;
        sourceHeight = height;
    }
};

GstOutput::GstOutput() : m_impl(std::make_unique<Impl>()) {}
GstOutput::~GstOutput() = default;

std::unique_ptr<GstOutput> GstOutput::Start(const std::string& tail, int width, int height, int fps,
                                            OnFailure onFailure, std::string& error, Log* log) {
    if (!EnsureGstInit(log)) {
        error = "GStreamer cannot start";
        return nullptr;
    }
    if (width <= 0 || height <= 0 || fps <= 0) {
        error = "no picture size";
        return nullptr;
    }
    char head[200];
    // The name "source" is how the appsrc is found again below. The head ends with a link, so the
    // tail must begin with an element.
    std::snprintf(head, sizeof head,
                  "appsrc name=source ! videoconvert ! videoscale ! "
                  "video/x-raw,width=%d,height=%d,pixel-aspect-ratio=1/1 ! ",
                  width, height);
    GError* parseError = nullptr;
    GstElementPtr pipeline = OwnElement(gst_parse_launch((head + tail).c_str(), &parseError));
    // gst_parse_launch can return a pipeline and an error together; that too counts as failure,
    // and the pipeline is released on return.
    if (parseError != nullptr) {
        error = parseError->message;
        g_clear_error(&parseError);
        return nullptr;
    }

    std::unique_ptr<GstOutput> output(new GstOutput());
    Impl& impl = *output->m_impl;
    impl.pipeline = std::move(pipeline);
    impl.onFailure = std::move(onFailure);
    impl.log = log;
    impl.fps = fps;
    impl.source = gst_bin_get_by_name(GST_BIN(impl.pipeline.get()), "source");
    gst_object_unref(impl.source);  // the pipeline keeps it
    // Timestamps are the caller's; the limit is kept by Push, so the appsrc
    // itself never blocks nor counts bytes.
    g_object_set(impl.source, "format", GST_FORMAT_TIME, "max-bytes", guint64{0}, "block", FALSE, nullptr);
    impl.SetSourceSize(width, height);
    impl.bus.reset(gst_element_get_bus(impl.pipeline.get()));

    // No watch exists yet, so the reason is popped from the bus by hand and goes back through
    // error, not through the failure handler.
    if (gst_element_set_state(impl.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstMessagePtr message(gst_bus_pop_filtered(impl.bus.get(), GST_MESSAGE_ERROR));
        error = message ? Impl::FailureOf(message.get(), log).text : "the pipeline does not start";
        return nullptr;
    }
    impl.busWatch = gst_bus_add_watch(impl.bus.get(), &Impl::OnBusMessage, &impl);
    return output;
}

bool GstOutput::Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs, int64_t durationNs) {
    Impl& impl = *m_impl;
    // The caps describe 32-bit rows from the top down, so a picture in another layout is refused.
    if (!picture || picture->IsNull() || picture->GetBPP() != 32 || !picture->IsTopDown()) return false;
    if (impl.failed.load() || gst_app_src_get_current_level_buffers(GST_APP_SRC(impl.source)) >= kQueueLimit)
        return false;
    // The new caps must be set before the buffer, as they apply to the buffers pushed after them.
    if (picture->GetWidth() != impl.sourceWidth || picture->GetHeight() != impl.sourceHeight)
        impl.SetSourceSize(picture->GetWidth(), picture->GetHeight());

    // This heap copy of the shared_ptr is the buffer's hold on the picture. ReleasePicture deletes
    // it when the last reference to the memory goes, on whichever thread; a refused push frees the
    // buffer as well.
    auto* held = new std::shared_ptr<const CImage>(picture);
    // Read-only memory: an element that would work in place copies it first.
    auto* bytes = const_cast<uint8_t*>(picture->GetStorage());
    const auto size = static_cast<gsize>(picture->GetStorageSize());
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, bytes, size, 0, size, held,
                                                    &ReleasePicture);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(stampNs);
    GST_BUFFER_DURATION(buffer) = durationNs > 0 ? static_cast<GstClockTime>(durationNs) : GST_CLOCK_TIME_NONE;
    return gst_app_src_push_buffer(GST_APP_SRC(impl.source), buffer) == GST_FLOW_OK;  // takes the buffer
}

// True only if end-of-stream came through in time; a timeout, an error or an earlier failure gives
// false. timeoutMs must not be negative, since it is cast to an unsigned time: 2000 becomes
// 2,000,000,000 ns.
bool GstOutput::Finish(int timeoutMs) {
    Impl& impl = *m_impl;
    // The watch has to go first, or the main loop could take the very message awaited below.
    // Errors from here on are logged and returned as false, without calling the handler.
    impl.StopWatching();
    bool ended = false;
    if (!impl.failed.load() && gst_app_src_end_of_stream(GST_APP_SRC(impl.source)) == GST_FLOW_OK) {
        GstMessagePtr message(
            gst_bus_timed_pop_filtered(impl.bus.get(), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
                                       static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        ended = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
        if (message && !ended) {
            impl.failed = true;
            Impl::FailureOf(message.get(), impl.log);
        }
    }
    gst_element_set_state(impl.pipeline.get(), GST_STATE_NULL);
    return ended;
}
