// The camera command and the view's capture hooks, as the window layer calls them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureFormats.h"
#include "capture/SourceChoice.h"
#include "common/Dialogs.h"
#include "stage/OverlayStage.h"

// What the camera command opens and in which format. It outlives any one
// pipeline, so whoever runs the command (the main frame) keeps it and hands it
// to each start.
struct CameraSettings {
    SourceChoice source;                  // the --camera value or the device menu's choice
    std::optional<OfferedFormat> format;  // the user's format; none for the command's own choice
    std::vector<OfferedFormat> offered;   // the formats the last start found its source offering

    // A device index, a device path, "test", or a video file; empty for the
    // first device. `typed`: the user's own value (--camera), whose faults
    // are reported as such.
    void SetSource(const std::string& value, bool typed = false) { source = ParseSourceChoice(value, typed); }
};

// What the camera command needs from the windows that run it.
struct CameraCommandHost {
    // Turns the frame frameless, menu-less and maximised.
    std::function<void()> enterCameraLook;
    // Marks the view for repainting; safe to call from any thread (queued).
    std::function<void()> requestRepaint;
    // The camera's frames were made anew, perhaps at another size: the view
    // takes its display scale from them.
    std::function<void()> rescaleView;
};

// Command 32773: builds the capture pipeline from `settings`, makes the camera
// frames for its format and runs it; the formats the source offers go to settings.offered.
void OnStartCamera(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs, const CameraCommandHost& host);

// The view's creation and destruction hooks: point the grab callback at the
// grab buffer; stop and release any running capture.
void OnViewCreateCapture(OverlayStage& stage);
void OnViewDestroyCapture(OverlayStage& stage);
