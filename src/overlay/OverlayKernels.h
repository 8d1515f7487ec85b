// The overlay builder's row kernels, one table for each instruction set
// (Isa.h): the rotation's source offsets, the key and the fitted picture's
// warp, the last two once for each key (OverlayKernels.cpp). The builder
// takes the table to run; without one it takes the processor's.
#pragma once

#include <cstdint>

#include "common/Isa.h"
#include "stage/OverlayStage.h"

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
    // Canvas pixels x = lo .. hi - 1 from their source offsets, keyed
    // (KeyPixel in OverlayKernels.cpp); `invert` (kInvertColours or 0) is
    // XORed into blue, green and red before the key looks at them.
    using KeyGather = void (*)(const uint8_t* base, const int32_t* off, uint8_t* dst, int lo, int hi, uint32_t invert);
    // Canvas pixels x = lo .. hi - 1 of row y of the warp, keyed likewise.
    using WarpRow = void (*)(const Warp& wp, const ZoomedView& z, int y, int lo, int hi, uint8_t* dst, uint32_t invert);
    // Indexed by OverlayKey. The alpha key copies the four bytes of a 32-bit
    // source whose colours are premultiplied by its alpha (and inverted)
    // already, and leaves `invert` alone.
    KeyGather keyGather[kOverlayKeys] = {};
    WarpRow warpRow[kOverlayKeys] = {};
};

// The kernels' `invert` that inverts the colours.
inline constexpr uint32_t kInvertColours = 0x00FFFFFF;

// Ask only for a supported set (SupportedIsas).
template <>
const OverlayKernels& KernelsFor<OverlayKernels>(Isa isa);
