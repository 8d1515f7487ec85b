// The grid the builder draws over the overlay's picture.
#pragma once

#include "image/CImage.h"
#include "overlay/BuildOverlay.h"
#include "stage/OverlayShape.h"

// The shape's grid lines drawn opaque into the overlay, carried as the
// picture is: every spacing from its top-left corner, through the zoom, the
// fit and the rotation.
void DrawGrid(const OverlayShape& shape, const CImage& picture, const OverlayGeometry& g, CImage& overlay);
