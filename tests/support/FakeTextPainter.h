// Stands in for the font engine: records each call and draws a box of 8 x 16
// pixels per byte in the background colour with a text-coloured top-left pixel.
#pragma once

#include <string>
#include <vector>

#include "image/Draw.h"

class FakeTextPainter : public ITextPainter {
public:
    struct Call {
        int x, y;
        std::string text;
        ColorRef fg, bg;
    };
    static constexpr int kCharW = 8, kBoxH = 16;

    void DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text, ColorRef background) override;

    std::vector<Call> calls;
};
