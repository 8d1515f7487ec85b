// The grab image: one frame in the connected format, written by the hand-off.
#pragma once

#include "stage/OverlayStage.h"

// Sets m_grabInfo for 24-bit frames of width x height (a negative height for
// top-down rows) and re-creates m_imgGrab to match, with m_pGrabBits at its
// storage. False, with no grab image, when the image cannot be created.
// Only while no frame source runs.
bool CreateGrabImage(CameraSource& camera, int width, int height);

// Frees the grab image; only while no frame source runs.
void ReleaseGrabImage(CameraSource& camera);
