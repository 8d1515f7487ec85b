// The image module's row kernels, one table for each instruction set
// (Isa.h). The drawing primitives take the table to run; without one they
// take the processor's.
#pragma once

#include <cstdint>

#include "common/Isa.h"

struct BlendTables;  // Blend.cpp
struct GatherGroup;  // Stretch.cpp

struct ImageKernels {
    // Stretch rows: n destination pixels from the byte offsets in cols.
    using StretchRow = void (*)(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n);
    StretchRow stretch24 = nullptr;  // onto 24 bits from 24- or 32-bit pixels
    StretchRow stretch32 = nullptr;
    StretchRow stretch24To32 = nullptr;
    // 24 onto 32 bits from the gather groups of one window and of two; null
    // in a set without a byte shuffle, whose stretch takes stretch24To32.
    using GatherRow = void (*)(const uint8_t* src, uint8_t* dst, const GatherGroup* groups, const int32_t* cols, int n);
    GatherRow gather24To32[2] = {};
    // 24 onto 32 bits when every column maps onto itself.
    void (*widen24To32)(const uint8_t* src, uint8_t* dst, int n) = nullptr;
    // Blend rows of a 32-bit source with alpha onto 24- and 32-bit pixels.
    using BlendRow = void (*)(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t);
    BlendRow blend24 = nullptr, blend32 = nullptr;
};

// Ask only for a supported set (SupportedIsas).
template <>
const ImageKernels& KernelsFor<ImageKernels>(Isa isa);
