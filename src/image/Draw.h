// What the drawing primitives share: rectangles, colours and the text
// painter. The primitives are declared by the files that define them:
// Stretch.h, Blend.h, PixelConvert.h (copies) and Fill.h (fills, frames).
// Every primitive clips to the destination image; positions may be negative.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/CImage.h"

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
    virtual void DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text, ColorRef background) = 0;
};
