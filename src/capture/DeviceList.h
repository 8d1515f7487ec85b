// The video devices the system offers, their formats, and the user's choice of
// format for the camera command. Without a choice the camera command makes its
// own (the widest format of at least 30 frames per second).
#pragma once

#include <gst/gst.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/FormatList.h"

struct VideoDevice {
    std::string name;                    // as the system shows it
    std::string source;                  // what SetCameraSource opens: a device path, or an index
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
int DefaultFormatIndex(const std::vector<OfferedFormat>& offered);

// "1280x720, 30 fps, MJPEG": size, rate (with decimals where not whole) and kind.
std::string FormatLabel(const OfferedFormat& format);

bool SameFormat(const OfferedFormat& a, const OfferedFormat& b);

// The user's format for the next camera start; nothing for the camera
// command's own choice. A format the opened source does not offer is ignored.
void SetCaptureFormatChoice(std::optional<OfferedFormat> format);
const std::optional<OfferedFormat>& CaptureFormatChoice();
// The chosen format among those the source offers, or null.
const OfferedFormat* FindChosenFormat(const std::vector<OfferedFormat>& offered);

// The formats the last camera start found its source offering.
void SetLastOfferedFormats(std::vector<OfferedFormat> offered);
const std::vector<OfferedFormat>& LastOfferedFormats();
