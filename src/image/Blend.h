// The source-over blend. It runs the kernels it is given, by default those of
// the processor (ImageKernels.h).
#pragma once

#include <cstdint>

#include "image/CImage.h"
#include "image/Draw.h"
#include "image/ImageKernels.h"

// Source-over blend of the whole src at (x, y) with constant alpha; per-pixel
// alpha (premultiplied) when src has alpha. Exact rounding, held within 0..255.
// Frames (at most 16, in src pixels) blend as if each had first been framed
// white on a copy of src (FrameRectColor): their one-pixel borders take white,
// alpha 0 in place of the source pixels, with no copy made. Only the part of
// src that lies inside dest is read.
void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const RECT* frames = nullptr,
                     int frameCount = 0, const ImageKernels& kernels = ActiveKernels<ImageKernels>());
// Frames of two kinds, at most 16 of each: light ones as above, and dark
// ones whose border pixels blend as opaque black at the constant alpha. A
// pixel on both is light.
struct FrameSet {
    const RECT* light = nullptr;
    int lightCount = 0;
    const RECT* dark = nullptr;
    int darkCount = 0;
};
void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const FrameSet& frames,
                     const ImageKernels& kernels = ActiveKernels<ImageKernels>());

// Puts the blend's kernels into the table of a set.
void AddBlendKernels(ImageKernels& k, Isa isa);
