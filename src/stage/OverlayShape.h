// The overlay's shape: where it lies, its zoom, turn and opacity, and the
// picture's treatment. One value, compared and copied whole, taken from the
// stage whole and put back whole; a build reads what it needs of it.
#pragma once

#include <cstdint>

#include "stage/OverlayStage.h"
#include "stage/PictureTreatment.h"

struct OverlayShape {
    int32_t x = 0, y = 0;  // the overlay's top-left client pixel (m_nOverlayX, m_nOverlayY)
    float zoom = 1.0f, angle = 0.0f;
    uint8_t alpha = 50;
    PictureTreatment treatment;

    bool operator==(const OverlayShape&) const = default;
};

// Whether two shapes make the same overlay: the same zoom, angle and
// treatment, wherever it lies and however opaque.
inline bool BuildsAlike(const OverlayShape& a, const OverlayShape& b) {
    return a.zoom == b.zoom && a.angle == b.angle && a.treatment == b.treatment;
}

OverlayShape ShapeOf(const OverlayStage& stage);
void ApplyShape(OverlayStage& stage, const OverlayShape& shape);
// Puts back what a build makes the overlay from (zoom, angle, treatment),
// leaving where the overlay lies and its opacity as they are: a refused
// build goes back to its shape without undoing a move or a fade made since.
void ApplyShapeKeepingPlace(OverlayStage& stage, const OverlayShape& shape);
