// Frames that the decoder hands out as 4:2:0 planes (I420, what Motion-JPEG
// cameras and files decode to) are turned into the camera image's blue, green,
// red pixels in the hand-off's own copy, instead of in a separate conversion
// pass over the whole frame before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/CaptureKernels.h"
#include "image/CImage.h"

// One frame's planes: luma at full size, the two chroma planes at half the
// width and half the height (rounded up), each with its own row stride.
struct YuvPlanes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;  // Cb
    const uint8_t* v = nullptr;  // Cr
    size_t yStride = 0, uStride = 0, vStride = 0;
    int width = 0, height = 0;
};

// The conversion's fixed-point coefficients for one colour matrix and range.
// Per pixel, with the chroma of its 2x2 block, Cb = U - 128 and Cr = V - 128
// and H(a, k) = (a * k + 2^14) >> 15 (rounding, as the processor's
// multiply-high-with-rounding does):
//   y = H((Y - yOffset) << 7, kY)           luma times 64
//   R = (y + H(Cr << 8, kRV) + 32) >> 6
//   G = (y - H(Cb << 8, kGU) - H(Cr << 8, kGV) + 32) >> 6
//   B = (y + H(Cb << 8, kBU) + 32) >> 6
// each sum held to 16 signed bits step by step, the result to 0..255.
struct YuvMatrix {
    int16_t yOffset = 0;
    int16_t kY = 0;                              // 2^14 times the luma scale
    int16_t kRV = 0, kGU = 0, kGV = 0, kBU = 0;  // 2^13 times the chroma weights
};

// The coefficients for a matrix of luma weights kr and kb, over the full
// 0..255 range or the limited one (luma 16..235, chroma 16..240).
YuvMatrix MakeYuvMatrix(double kr, double kb, bool fullRange);

// Converts the frame into the 24-bit camera image, row for row in display
// order (the camera image's top row gets the frame's top row), turned as
// `orientation` (FrameOrientation flags) says. Only the part both have is
// written.
// The rows run `kernels`.
void ConvertYuvToCamera(CImage& camera, const YuvPlanes& frame, const YuvMatrix& m, uint32_t orientation,
                        const CaptureKernels& kernels = ActiveKernels<CaptureKernels>());
