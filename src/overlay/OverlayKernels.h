// The overlay builder's row kernels, one table for each instruction set
// (Isa.h): the rotation's source offsets, the key and the fitted picture's
// warp (OverlayKernels.cpp). The builder takes the table to run; without one
// it takes the processor's.
#pragma once

#include <cstdint>

#include "common/Isa.h"

namespace overlay_rows {
struct Turn;
struct ZoomedView;
struct Warp;
}  // namespace overlay_rows

struct OverlayKernels {
    using Turn = overlay_rows::Turn;
    using ZoomedView = overlay_rows::ZoomedView;
    using Warp = overlay_rows::Warp;
    // Source byte offsets of the canvas pixels x = lo .. hi - 1 of row y, all
    // of which read inside the zoomed picture.
    void (*sourceOffsets)(const Turn& t, const ZoomedView& z, int y, int lo, int hi, int32_t* off) = nullptr;
    // Canvas pixels x = lo .. hi - 1 from their source offsets: blue, green,
    // red copied, alpha by the key.
    void (*keyGather)(const uint8_t* base, const int32_t* off, uint8_t* dst, int lo, int hi) = nullptr;
    // Canvas pixels x = lo .. hi - 1 of row y of the warp.
    void (*warpRow)(const Warp& wp, const ZoomedView& z, int y, int lo, int hi, uint8_t* dst) = nullptr;
};

// Ask only for a supported set (SupportedIsas).
template <>
const OverlayKernels& KernelsFor<OverlayKernels>(Isa isa);
