#include "capture/CameraCommand.h"

// Placeholders until the GStreamer capture lands.
void SetCameraSource(const std::string&) {}
void OnStartCamera(OverlayStage&, IDialogs&, const CameraCommandHost&) {}
void OnViewCreateCapture(OverlayStage&) {}
void OnViewDestroyCapture(OverlayStage&) {}
