#include "tracking/TemplateTracker.h"

// Placeholders until the tracker lands.
void CaptureTemplate(OverlayStage&, IDialogs&) {}
bool FindTemplate(const RECT&, const CImage&, const CImage&, RECT&) { return true; }
void TrackOverlay(OverlayStage&) {}
void ToggleTracking(OverlayStage& stage) {
    stage.m_nTracking = stage.m_nTracking == TrackingOff ? TrackingOn : TrackingOff;
}
