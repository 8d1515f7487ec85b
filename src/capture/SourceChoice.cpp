#include "capture/SourceChoice.h"

#include <sys/stat.h>

#include "common/Log.h"

namespace {

constexpr char kSourceName[] = "Video Capture";

// The test pattern: a moving picture at a fixed format, offered as its own.
constexpr int kTestWidth = 1280, kTestHeight = 720, kTestRate = 30;

constexpr char kNoDevice[] = "ビデオキャプチャデバイスが存在しません";
constexpr char kNoEnumerator[] = "デバイス列挙子の作成失敗";
// What a typed value that names nothing to open is, shown with the value.
constexpr char kNoSuchPath[] = "そのファイルまたはデバイスはありません";
constexpr char kFolderSource[] = "フォルダはカメラとして使えません";
constexpr char kNotASource[] = "デバイス番号でもファイルでもありません";

bool IsAllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

const GstStructure* FirstStructure(GstPad* pad, GstCapsPtr& caps) {
    caps.reset(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    return caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
}

// Motion JPEG of a known size and rate, a video's frames one to a buffer, goes
// to the sink undecoded: the hand-off decodes it into the camera image in one
// step. A still picture is decoded in the bin: the type finder gives its size
// too, but no rate, and its file arrives in pieces of a few kilobytes, none of
// them a whole picture.
bool IsSizedJpeg(const GstStructure* s) {
    gint num = 0, den = 0;
    return s != nullptr && gst_structure_has_name(s, "image/jpeg") && gst_structure_has_field(s, "width") &&
           gst_structure_has_field(s, "height") && gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 &&
           den > 0;
}

gboolean StopAtSizedJpeg(GstElement*, GstPad*, GstCaps* caps, gpointer) {
    return !(gst_caps_get_size(caps) > 0 && IsSizedJpeg(gst_caps_get_structure(caps, 0)));
}

// A video file played as if it were live: decoded (or its Motion JPEG passed
// on), then held to the clock. Decoded pictures go through a conversion of
// the bin's own into a layout the sink takes.
void LinkDecodedVideo(GstElement* decode, GstPad* pad, gpointer user) {
    auto* pace = static_cast<GstElement*>(user);
    GstPtr<GstPad> paceSink(gst_element_get_static_pad(pace, "sink"));
    GstCapsPtr caps;
    const GstStructure* s = FirstStructure(pad, caps);
    if (s == nullptr) return;
    const bool raw = !IsSizedJpeg(s);
    if (raw && !g_str_has_prefix(gst_structure_get_name(s), "video/")) return;
    if (gst_pad_is_linked(paceSink.get())) {
        // A new preroll from the start (a file that cannot seek) makes the
        // decoder's pads anew: the conversion made for the last one takes it.
        GstPtr<GstPad> convertSrc(gst_pad_get_peer(paceSink.get()));
        GstPtr<GstElement> convert(convertSrc ? gst_pad_get_parent_element(convertSrc.get()) : nullptr);
        GstPtr<GstPad> convertSink(convert ? gst_element_get_static_pad(convert.get(), "sink") : nullptr);
        if (raw && convertSink && !gst_pad_is_linked(convertSink.get())) gst_pad_link(pad, convertSink.get());
        return;
    }
    if (!raw) {
        gst_pad_link(pad, paceSink.get());
        return;
    }
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(decode));
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    if (bin != nullptr && convert != nullptr && gst_bin_add(GST_BIN(bin), convert)) {
        GstPtr<GstPad> convertSink(gst_element_get_static_pad(convert, "sink"));
        if (gst_element_link(convert, pace)) {
            gst_element_sync_state_with_parent(convert);
            gst_pad_link(pad, convertSink.get());
        }
    } else if (convert != nullptr) {
        gst_object_unref(convert);
    }
    if (bin != nullptr) gst_object_unref(bin);
}

// A file whose streams are all known and none of them video fails at once,
// with its reason, instead of waiting for a picture that never comes.
void CheckVideoLinked(GstElement* decode, gpointer user) {
    GstPtr<GstPad> sinkPad(gst_element_get_static_pad(static_cast<GstElement*>(user), "sink"));
    if (gst_pad_is_linked(sinkPad.get())) return;
    GError* err = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "The file has no video stream.");
    gst_element_post_message(decode, gst_message_new_error(GST_OBJECT(decode), err, nullptr));
    g_error_free(err);
}

// filesrc ! decodebin ! clocksync in one bin; the clocksync is returned in `pace`.
GstElementPtr MakeFileSource(const std::string& path, GstElementPtr& pace) {
    GstElementPtr bin = OwnElement(gst_bin_new(kSourceName));
    GstElementPtr file = MakeElement("filesrc");
    GstElementPtr decode = MakeElement("decodebin");
    GstElementPtr sync = MakeElement("clocksync");
    if (!bin || !file || !decode || !sync) return nullptr;
    g_object_set(file.get(), "location", path.c_str(), nullptr);
    // No clock while the build prerolls the file to learn its format; the run turns it on.
    g_object_set(sync.get(), "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), file.get(), decode.get(), sync.get(), nullptr);
    gst_element_link(file.get(), decode.get());
    g_signal_connect(decode.get(), "autoplug-continue", G_CALLBACK(StopAtSizedJpeg), nullptr);
    g_signal_connect(decode.get(), "pad-added", G_CALLBACK(LinkDecodedVideo), sync.get());
    g_signal_connect(decode.get(), "no-more-pads", G_CALLBACK(CheckVideoLinked), sync.get());
    GstPtr<GstPad> pad(gst_element_get_static_pad(sync.get(), "src"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", pad.get()));
    pace = std::move(sync);
    return bin;
}

bool OpenNamedSource(const SourceChoice& choice, IDialogs& dialogs, OpenedSource& out);

// Opens the device-th video source of the device monitor; with none listed,
// the source the fallback gives instead, when it gives one.
bool OpenMonitorDevice(int device, IDialogs& dialogs, OpenedSource& out, Log* log, const NoDeviceFallback& fallback) {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    if (!monitor || gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr) == 0) {
        dialogs.ErrorBox(kNoEnumerator);
        return false;
    }
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    if (devices == nullptr) {
        if (const std::optional<SourceChoice> other = fallback ? fallback() : std::nullopt) {
            return OpenNamedSource(*other, dialogs, out);
        }
        dialogs.ErrorBox(kNoDevice);
        return false;
    }
    // An index past the end binds nothing; adding the source then fails.
    if (GList* item = device >= 0 ? g_list_nth(devices, static_cast<guint>(device)) : nullptr) {
        auto* dev = static_cast<GstDevice*>(item->data);
        out.element = OwnElement(gst_device_create_element(dev, kSourceName));
        out.deviceCaps.reset(gst_device_get_caps(dev));
        gchar* name = gst_device_get_display_name(dev);
        DebugLogF(log, "Device: %s\n", name != nullptr ? name : "?");
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return true;
}

// A device path, the test pattern or a video file: a missing device or file,
// then an element that cannot be made, each with its box.
bool OpenNamedSource(const SourceChoice& choice, IDialogs& dialogs, OpenedSource& out) {
    const bool present = choice.kind == SourceChoice::DevicePath ? IsCharDevice(choice.path)
                         : choice.kind == SourceChoice::File     ? IsRegularFile(choice.path)
                                                                 : true;
    if (!present) {
        dialogs.ErrorBox(kNoDevice);
        return false;
    }
    if (choice.kind == SourceChoice::DevicePath) {
        out.element = MakeElement("v4l2src", kSourceName);
        if (out.element) g_object_set(out.element.get(), "device", choice.path.c_str(), nullptr);
    } else if (choice.kind == SourceChoice::File) {
        out.element = MakeFileSource(choice.path, out.pace);
        out.convertsItself = true;
    } else {
        out.element = OwnElement(MakeTestPattern());
    }
    if (!out.element) {
        dialogs.ErrorBox(kNoEnumerator);
        return false;
    }
    out.explainFailure = choice.kind != SourceChoice::TestPattern;
    return true;
}

}  // namespace

GstElement* MakeFilteredSource(const char* name, GstElement* element, const GstCaps* caps) {
    GstElementPtr owned = OwnElement(element);
    GstElementPtr bin = OwnElement(gst_bin_new(name));
    GstElementPtr filter = MakeElement("capsfilter");
    if (!owned || !bin || !filter) return nullptr;
    g_object_set(filter.get(), "caps", caps, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), owned.get(), filter.get(), nullptr);
    gst_element_link(owned.get(), filter.get());
    GstPtr<GstPad> pad(gst_element_get_static_pad(filter.get(), "src"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", pad.get()));
    return FloatingElement(std::move(bin));
}

SourceChoice ParseSourceChoice(const std::string& source, bool typed) {
    SourceChoice choice;
    choice.typed = typed;
    if (source.empty()) return choice;
    if (IsAllDigits(source)) {
        choice.index = std::stoi(source);
    } else if (source == "test") {
        choice.kind = SourceChoice::TestPattern;
    } else if (IsCharDevice(source) || (source.rfind("/dev/", 0) == 0 && !IsRegularFile(source))) {
        choice.kind = SourceChoice::DevicePath;
        choice.path = source;
    } else {
        choice.kind = SourceChoice::File;
        choice.path = source;
    }
    return choice;
}

std::optional<std::string> SourceValue(const SourceChoice& choice) {
    switch (choice.kind) {
        case SourceChoice::Device: return choice.index >= 0 ? std::to_string(choice.index) : std::string();
        case SourceChoice::TestPattern: return std::string("test");
        case SourceChoice::DevicePath:
        case SourceChoice::File: return choice.path;
        case SourceChoice::Element: break;
    }
    return std::nullopt;
}

std::string_view TypedSourceProblem(const SourceChoice& choice) {
    if (!choice.typed || (choice.kind != SourceChoice::DevicePath && choice.kind != SourceChoice::File)) return {};
    struct stat st {};
    if (stat(choice.path.c_str(), &st) != 0) {
        // A value with a slash names a path; anything else was meant as an
        // index or a file name and is neither.
        return choice.path.find('/') != std::string::npos ? kNoSuchPath : kNotASource;
    }
    if (S_ISDIR(st.st_mode)) return kFolderSource;
    if (!S_ISCHR(st.st_mode) && !S_ISREG(st.st_mode)) return kNotASource;
    return {};
}

bool OpenSource(const SourceChoice& choice, int device, IDialogs& dialogs, OpenedSource& out, Log* log,
                const NoDeviceFallback& fallback) {
    out = OpenedSource{};
    if (choice.kind == SourceChoice::Element) {
        out.element = OwnElement(choice.make ? choice.make() : nullptr);
    } else if (choice.kind == SourceChoice::Device) {
        if (!OpenMonitorDevice(choice.index >= 0 ? choice.index : device, dialogs, out, log, fallback)) return false;
    } else if (!OpenNamedSource(choice, dialogs, out)) {
        return false;
    }
    DebugLog(log, "Device Open Success.\n");
    return true;
}
