// What a build makes the overlay from, besides the picture: one value, taken
// from the stage whole and put back whole.
#pragma once

#include <cstdint>

#include "stage/OverlayStage.h"

struct OverlayShape {
    float zoom = 1.0f, angle = 0.0f;
    CornerFit fit;
    bool mirrored = false, flipped = false, grid = false;
    int32_t divisions = 4, look = PictureLookColour, stencilColour = 0;

    static OverlayShape Of(const OverlayStage& stage);
    void ApplyTo(OverlayStage& stage) const;
    friend bool operator==(const OverlayShape&, const OverlayShape&) = default;
};
