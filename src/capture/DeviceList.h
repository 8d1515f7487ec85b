// The video devices the system offers, their formats, and how the camera
// command picks one of them. Without the user's choice it makes its own (the
// widest format of at least 30 frames per second).
#pragma once

#include <gst/gst.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/FormatList.h"

struct VideoDevice {
    std::string name;                    // as the system shows it
    std::string source;                  // what CameraSettings::SetSource opens: a device path, or an index
    std::vector<OfferedFormat> formats;  // in the device's own order
};

// Keeps watching the system's video sources from construction to destruction,
// so that Devices() follows devices plugged in or out.
class VideoDeviceMonitor {
public:
    VideoDeviceMonitor();
    ~VideoDeviceMonitor();
    VideoDeviceMonitor(const VideoDeviceMonitor&) = delete;
    VideoDeviceMonitor& operator=(const VideoDeviceMonitor&) = delete;

    std::vector<VideoDevice> Devices() const;

private:
    GstDeviceMonitor* m_monitor = nullptr;
    bool m_started = false;
};

// Index among `offered` of the format the camera command picks by itself; -1
// when it picks none.
int DefaultFormatIndex(const std::vector<OfferedFormat>& offered, Log* log);

// "1280x720, 30 fps, MJPEG": size, rate (with decimals where not whole) and kind.
std::string FormatLabel(const OfferedFormat& format);

bool SameFormat(const OfferedFormat& a, const OfferedFormat& b);

// The user's format `choice` among those the source offers, or null (also for
// no choice, or one the source does not offer).
const OfferedFormat* FindChosenFormat(const std::vector<OfferedFormat>& offered,
                                      const std::optional<OfferedFormat>& choice);
