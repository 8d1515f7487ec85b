// Where the camera command takes its frames from: the --camera value or the
// device menu's choice, parsed once, and the source element it opens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/GstCapture.h"
#include "common/Dialogs.h"
#include "common/Log.h"

// Makes a source element: a new floating reference, or null for "no source".
using SourceElementFactory = std::function<GstElement*()>;

struct SourceChoice {
    enum Kind { Device, DevicePath, TestPattern, File, Element } kind = Device;
    int index = -1;             // Device: index in the device list; -1 for the stage's m_nDevice
    std::string path;           // DevicePath, File
    SourceElementFactory make;  // Element: the caller's own element
    // The value is the user's own (typed with --camera, chosen in the menu or
    // remembered from one): one that names nothing the camera could open is
    // reported as such, with the value, in one box.
    bool typed = false;
};

// A device index, a device path, "test", or a video file; empty for the first device.
SourceChoice ParseSourceChoice(const std::string& source, bool typed = false);

// The value that ParseSourceChoice reads back as this choice (empty for
// the first device); none for an element, which no value names.
std::optional<std::string> SourceValue(const SourceChoice& choice);

// Why a typed value names nothing the camera could open: a missing path, a
// folder, or neither a device index nor a file (the message, translatable);
// empty when it may be opened, or when the value was not typed.
std::string_view TypedSourceProblem(const SourceChoice& choice);

// The opened source: its element, the formats the device monitor listed for
// it (when it gave any), and how the pipeline treats it.
struct OpenedSource {
    GstElementPtr element;  // null when nothing could be bound
    GstCapsPtr deviceCaps;
    // A video file: the element that holds it to the clock once running; the
    // file is started again at its end.
    GstElementPtr pace;
    // A file or device path: a failed start gives GStreamer's own reason.
    bool explainFailure = false;
    // The source hands out frames the sink takes as they are (a file: Motion
    // JPEG as it is stored, anything else converted inside).
    bool convertsItself = false;
};

// Asked when a Device choice finds the system listing no video device at
// all: another source to open in its place (the test pattern, a video file),
// or nothing for the missing device's box.
using NoDeviceFallback = std::function<std::optional<SourceChoice>()>;

// Opens the chosen source; `device` is the stage's device index for a Device
// choice without its own. False, with the step's error box, when the source is
// missing or cannot be made; true with a null element when an index is past
// the device list.
bool OpenSource(const SourceChoice& choice, int device, IDialogs& dialogs, OpenedSource& out, Log* log,
                const NoDeviceFallback& fallback = {});

// A source bin: element (a floating reference, taken over) followed by a caps
// filter offering only caps, behind one ghost "src" pad. Returns a new
// floating reference, or null (element released) when one cannot be made.
GstElement* MakeFilteredSource(const char* name, GstElement* element, const GstCaps* caps);
