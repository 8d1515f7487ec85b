// The camera command and the view's capture hooks, as the window layer calls them.
#pragma once

#include <functional>
#include <string>

#include "common/Dialogs.h"
#include "stage/OverlayStage.h"

// What the camera command needs from the windows that run it.
struct CameraCommandHost {
    // Turns the frame frameless, menu-less and maximised.
    std::function<void()> enterCameraLook;
    // Marks the view for repainting; safe to call from any thread (queued).
    std::function<void()> requestRepaint;
    // The view's client size in device pixels.
    std::function<void(int& w, int& h)> clientSize;
};

// The source the camera command opens: empty for the first video device, or a
// --camera value (device index, device path, "test", or a video file).
void SetCameraSource(const std::string& source);

// Command 32773: builds the capture pipeline, creates m_imgCamera and runs it.
void OnStartCamera(OverlayStage& stage, IDialogs& dialogs, const CameraCommandHost& host);

// The view's creation and destruction hooks: point the grab callback at the
// grab buffer; stop and release any running capture.
void OnViewCreateCapture(OverlayStage& stage);
void OnViewDestroyCapture(OverlayStage& stage);
