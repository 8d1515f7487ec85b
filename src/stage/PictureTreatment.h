// How the picture is treated before the builder zooms and turns it: turned
// over, fitted in perspective, shown in a look, inverted, keyed, with a grid.
// A plain value, compared and copied whole.
#pragma once

#include <cstdint>

// The perspective fit: where the picture's corners lie (top-left, top-right,
// bottom-right, bottom-left), in picture pixels before the zoom and the
// rotation. The picture is warped by the homography that takes its rectangle
// onto them. Inactive, the picture keeps its rectangle.
struct CornerFit {
    bool active = false;
    double x[4] = {}, y[4] = {};

    bool operator==(const CornerFit&) const = default;
};

// How the overlay shows its picture: as it is, as line art to trace, in grey.
enum PictureLook : int32_t { PictureLookColour = 0, PictureLookLineArt = 1, PictureLookGrey = 2 };

// What of the picture the overlay leaves transparent: near-black pixels, the
// picture's own alpha (opaque without one), near-white pixels, or nothing.
enum OverlayKey : int32_t { OverlayKeyBlack = 0, OverlayKeyAlpha = 1, OverlayKeyWhite = 2, OverlayKeyNone = 3 };
inline constexpr int kOverlayKeys = 4;

struct PictureTreatment {
    // The picture turned over, left for right and top for bottom.
    bool mirrored = false;
    bool flipped = false;
    CornerFit fit;
    // The picture's look, and the line art's colour (0 red, 1 blue, 2 green,
    // 3 black) and width (0: one picture pixel, scaled with the picture; 1 to
    // 3: that many view pixels at any zoom, smooth).
    int32_t look = PictureLookColour;
    int32_t lineArtColour = 0;
    int32_t lineArtWidth = 0;
    // The key (OverlayKey), and the colours inverted after the look and
    // before the key.
    int32_t key = OverlayKeyBlack;
    bool invert = false;
    // A grid over the picture, its lines dividing the longer side into
    // gridDivisions (4, 8 or 16) equal parts.
    bool grid = false;
    int32_t gridDivisions = 4;

    bool operator==(const PictureTreatment&) const = default;
};
