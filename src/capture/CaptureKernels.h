// The capture module's row kernels, one table for each instruction set
// (Isa.h). The frame copies take the table to run; without one they take
// the processor's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Isa.h"

struct YuvMatrix;  // YuvFrame.h

struct CaptureKernels {
    // n 4-byte pixels to 3-byte ones, the fourth byte dropped.
    void (*packRow)(const uint8_t* s, uint8_t* d, int n) = nullptr;
    // The n 3-byte pixels of a row, left and right swapped in place; n >= 2.
    void (*reverseRow)(uint8_t* row, size_t n) = nullptr;
    // n pixels of a row of 4:2:0 planes: luma y, chroma u and v of the row's
    // blocks, to blue, green, red.
    void (*yuvRow)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n,
                   const YuvMatrix& m) = nullptr;
};

// Ask only for a supported set (SupportedIsas).
template <>
const CaptureKernels& KernelsFor<CaptureKernels>(Isa isa);
