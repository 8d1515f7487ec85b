// The drawing primitives on images. Every primitive clips to
// the destination image; positions may be negative.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/CImage.h"
#include "image/ImageKernels.h"

// Rectangle in pixels, right and bottom exclusive.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct ColorRef {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const ColorRef&, const ColorRef&) = default;
};

// Draws text into an image: glyphs in the text colour on a box filled with the
// background colour, top-left corner of the box at (x, y), clipped to the image.
class ITextPainter {
public:
    virtual ~ITextPainter() = default;
    virtual void DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text,
                          ColorRef background) = 0;
};

// The primitives below that work pixel rows run the kernels they are given,
// by default those of the processor (ImageKernels.h).

// Copies src to (x, y) of dest; same depths copy every byte, others convert.
void CopyImage(CImage& dest, int x, int y, const CImage& src,
               const ImageKernels& kernels = ActiveKernels<ImageKernels>());
// Nearest-neighbour stretch of the whole src onto (x, y, w, h) of dest. The
// destination pixel i takes source column floor(i * srcW / w), rows likewise.
void StretchImage(CImage& dest, int x, int y, int w, int h, const CImage& src,
                  const ImageKernels& kernels = ActiveKernels<ImageKernels>());
// Source-over blend of the whole src at (x, y) with constant alpha; per-pixel
// alpha (premultiplied) when src has alpha. Exact rounding, held within 0..255.
// Frames (at most 16, in src pixels) blend as if each had first been framed
// white on a copy of src (FrameRectColor): their one-pixel borders take white,
// alpha 0 in place of the source pixels, with no copy made. Only the part of
// src that lies inside dest is read.
void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha,
                     const RECT* frames = nullptr, int frameCount = 0,
                     const ImageKernels& kernels = ActiveKernels<ImageKernels>());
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
// Fills or frames a rectangle with black or white; 32-bit pixels get alpha 0.
void FillRectColor(CImage& dest, const RECT& r, ColorRef c);
void FrameRectColor(CImage& dest, const RECT& r, ColorRef c);

// The picture of a 24- or 32-bit image as a new 24-bit bottom-up image (the
// bitmap layout that files take): blue, green and red of every pixel. False,
// with out empty, when there is no picture or no memory.
bool CopyToBitmap24(const CImage& src, CImage& out, const ImageKernels& kernels = ActiveKernels<ImageKernels>());

