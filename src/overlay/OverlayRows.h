// What the overlay builder's row kernels (OverlayKernels.h) work on: the
// rotation, the zoomed picture's offset tables and the fitted picture's warp.
#pragma once

#include <cstdint>

#include "overlay/CornerFit.h"

namespace overlay_rows {

// The turn of one build: canvas pixel (x, y) reads the zoomed pixel
// (trunc((dx*C - dy*S) + cw), trunc((dx*S + dy*C) + ch)) with dx = x - centre,
// dy = y - centre, all in double from the single-precision C and S. C and S
// stay floats here and are widened where they are used, so that no value
// held across a parallel region can lose their rounding to single precision
// and move pixels. dx and dy stay below 2^15 (the canvas
// fits the image size bound), so dx*C and dy*S are exact in double: any
// evaluation order of the products, fused or not, rounds the same.
struct Turn {
    float c = 1.0f, s = 0.0f;
    int n = 0, centre = 0;  // canvas side and centre
    int w = 0, h = 0;       // zoomed size
    int cw = 0, ch = 0;     // zoomed centre
};

// The zoomed picture as the rotation reads it, without making it: the byte
// offset, from the start of the source storage, of each zoomed row and column,
// as the nearest-neighbour stretch picks them (row sy * H / h, column
// sx * W / w). Storage is at most 1 GiB, so a row's plus a column's offset
// fits in 31 bits.
struct ZoomedView {
    const uint8_t* base = nullptr;
    const int32_t* rows = nullptr;  // h entries
    const int32_t* cols = nullptr;  // w entries
};

// The fitted picture's warp. Canvas pixel (x, y) is turned back by the
// rotation's formula to (px, py), then taken through the fit's inverse
// homography m to the zoomed picture: d = (m6 px + m7 py) + m8, q = 1 / d,
// u = ((m0 px + m1 py) + m2) q, v = ((m3 px + m4 py) + m5) q, in double, in
// this order, never fused (one division a pixel, not two). It shows zoomed
// pixel (trunc u, trunc v), keyed, where d > 0 and u, v lie in (-1, w) and
// (-1, h); elsewhere black and transparent, all four bytes 0, as the
// unfitted overlay outside its picture.
struct Warp {
    Turn t;
    Homography h;
};

}  // namespace overlay_rows
