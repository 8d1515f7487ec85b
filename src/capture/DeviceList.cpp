/*
 * Wraps GStreamer's device monitor and turns each device into a name, a source string and a list
 * of formats. The monitor is created and started once, and each call to Devices() takes a fresh
 * snapshot from it. The free functions then work on such format lists: one finds the default, one
 * labels a format, and two find a saved choice again by value.
 */
#include "capture/DeviceList.h"

#include <cstdio>

#include "capture/CameraCommand.h"
#include "capture/GstCapture.h"

namespace {
// A path that v4l2src opens, when the device has one.
std::string DevicePath(GstDevice* device) {
    std::string path;
    // The properties are a copy owned here, so the string found in them must reach `path` before
    // they are freed.
    GstStructure* props = gst_device_get_properties(device);
    if (props == nullptr) return path;
    for (const char* key : {"device.path", "api.v4l2.path"}) {
        if (const char* v = gst_structure_get_string(props, key); v != nullptr && *v != '\0') {
            path = v;
            break;
        }
    }
    gst_structure_free(props);
    return path;
}
}  // namespace

// If GStreamer does not initialise, m_monitor stays null and Devices() returns an empty list.
VideoDeviceMonitor::VideoDeviceMonitor() {
    if (!EnsureGstInit()) return;
    m_monitor = gst_device_monitor_new();
    if (m_monitor == nullptr) return;
    gst_device_monitor_add_filter(m_monitor, "Video/Source", nullptr);
    m_started = gst_device_monitor_start(m_monitor);
}

VideoDeviceMonitor::~VideoDeviceMonitor() {
    if (m_monitor == nullptr) return;
    if (m_started) gst_device_monitor_stop(m_monitor);
    gst_object_unref(m_monitor);
}

std::vector<VideoDevice> VideoDeviceMonitor::Devices() const {
    std::vector<VideoDevice> out;
    if (m_monitor == nullptr) return out;
    GList* devices = gst_device_monitor_get_devices(m_monitor);
    int index = 0;
    for (GList* item = devices; item != nullptr; item = item->next, ++index) {
        auto* device = static_cast<GstDevice*>(item->data);
        VideoDevice d;
        gchar* name = gst_device_get_display_name(device);
        d.name = name != nullptr ? name : "?";
        g_free(name);
        d.source = DevicePath(device);
        // Without a path the device's position in this snapshot stands in, so the third device
        // becomes "2".
        if (d.source.empty()) d.source = std::to_string(index);
        GstCapsPtr caps(gst_device_get_caps(device));
        d.formats = OfferedFormatsOf(caps.get());
        out.push_back(std::move(d));
    }
    // The list and a reference to each device belong to the caller, so both are released here.
    g_list_free_full(devices, gst_object_unref);
    return out;
}

int DefaultFormatIndex(const std::vector<OfferedFormat>& offered, Log* log) {
    CaptureFormatList list;
    ListCaptureFormats(offered, list, log);
    const int choice = ChooseCaptureFormatOrFastest(list, log);
    // `choice` is a position in `list`; m_nOffered maps it back to one in `offered`.
    return choice >= 0 ? list.m_nOffered[choice] : -1;
}

std::string FormatLabel(const OfferedFormat& f) {
    char rate[32];
    // 60/2 prints as "30", 30000/1001 as "29.97", and a zero denominator as "0.00".
    if (f.rateDen > 0 && f.rateNum % f.rateDen == 0) {
        std::snprintf(rate, sizeof rate, "%d", f.rateNum / f.rateDen);
    } else {
        std::snprintf(rate, sizeof rate, "%.2f", f.rateDen > 0 ? static_cast<double>(f.rateNum) / f.rateDen : 0.0);
    }
    const char* kind = f.mediaType == "image/jpeg" ? "MJPEG" : f.mediaType == "video/x-dv" ? "DV" : "raw";
    return std::to_string(f.width) + "x" + std::to_string(f.height) + ", " + rate + " fps, " + kind;
}

bool SameFormat(const OfferedFormat& a, const OfferedFormat& b) {
    // Rates compare by cross product, so 30/1 equals 60/2; 64 bits keep the products from
    // overflowing.
    return a.mediaType == b.mediaType && a.width == b.width && a.height == b.height &&
           int64_t{a.rateNum} * b.rateDen == int64_t{b.rateNum} * a.rateDen;
}

const OfferedFormat* FindChosenFormat(const std::vector<OfferedFormat>& offered,
                                      const std::optional<OfferedFormat>& choice) {
    if (!choice) return nullptr;
    for (const OfferedFormat& f : offered) {
        // The result points into `offered` and is valid only while that vector is unchanged.
        if (SameFormat(f, *choice)) return &f;
    }
    return nullptr;
}
