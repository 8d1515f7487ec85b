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
    // first device. `typed`: the user's own value (--camera, or a chosen or
    // remembered source), whose faults are reported as such.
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
    // The start's answer, once a start: the camera plays, or the start failed
    // (its boxes follow).
    std::function<void(bool running)> startAnswered;
    // The running camera stopped and was released; its last frame stays.
    // `reason`: a program text (translatable) or GStreamer's own words.
    std::function<void(const std::string& reason)> cameraStopped;
    // A run of frames that do not decode began (true), or a frame decoded again.
    std::function<void(bool refused)> framesRefused;
};

// Initialises GStreamer once for the process; false when it cannot start.
bool EnsureGstInit(Log* log = nullptr);

// Releases any previous pipeline, then builds a new one that is ready to run
// from the source and format `settings` name (noting there what the source
// offers): source, caps filter, decoder, videoconvert, appsink handing frames to
// m_grabCB; m_grabInfo describes the frames it will deliver, or stays empty
// when the format is to be learnt from a preroll (a video file).
// The stage holds it in m_pGraph. On failure shows its error boxes and returns
// false; what was built so far stays in stage.m_pGraph until the next ReleaseGraph.
// When a device is to be opened and the system lists none, a box first says
// what to do and offers the test pattern and a video file: one taken is
// opened instead, and `settings` name it; closed, the build fails as before.
bool BuildGraph(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs);

// The open dialog for a video file to run the camera from.
FileDialogRequest VideoFileRequest();

// Stops the pipeline (returning only when no frame is being handed off and none
// will follow), then releases it and disconnects its format. Harmless with no pipeline.
void ReleaseGraph(OverlayStage& stage);

// Command 32773: builds the capture pipeline from `settings`, makes the camera
// frames for its format and runs it; the formats the source offers go to
// settings.offered. A video file's format comes from a preroll, and a run's
// answer from the pipeline's bus, both on the main loop: the boxes of a
// failure there come when the bus answers, and the host hears of the start's
// end through startAnswered. `dialogs` and `settings` outlive the pipeline.
void OnStartCamera(OverlayStage& stage, CameraSettings& settings, IDialogs& dialogs, const CameraCommandHost& host);

// The view's creation and destruction hooks: point the grab callback at the
// grab buffer; stop and release any running capture.
void OnViewCreateCapture(OverlayStage& stage);
void OnViewDestroyCapture(OverlayStage& stage);
