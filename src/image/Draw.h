// What the drawing primitives share: rectangles, colours, the text painter and
// the drawing context. The primitives are declared by the files that define
// them: Stretch.h, Blend.h, PixelConvert.h (copies), Fill.h (fills, frames)
// and Text.h. Every primitive clips to the destination image; positions may be
// negative.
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

enum StockBrush { WHITE_BRUSH = 0, BLACK_BRUSH = 4 };

// Draws text into an image: glyphs in the text colour on a box filled with the
// background colour, top-left corner of the box at (x, y), clipped to the image.
class ITextPainter {
public:
    virtual ~ITextPainter() = default;
    virtual void DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text,
                          ColorRef background) = 0;
};

// A drawing context bound to one image's pixels while it is borrowed.
class CImageDC {
public:
    explicit CImageDC(CImage* image) : m_image(image) {}
    CImage* Image() const { return m_image; }

    ColorRef SetBkColor(ColorRef c) { ColorRef old = m_bk; m_bk = c; return old; }
    ColorRef SetTextColor(ColorRef c) { ColorRef old = m_text; m_text = c; return old; }
    ColorRef GetBkColor() const { return m_bk; }
    ColorRef GetTextColor() const { return m_text; }
    // The painter TextOutA draws with, owned by the caller; with none, text
    // draws nothing. Returns the previous one.
    ITextPainter* SelectTextPainter(ITextPainter* painter) {
        ITextPainter* old = m_textPainter;
        m_textPainter = painter;
        return old;
    }
    ITextPainter* GetTextPainter() const { return m_textPainter; }
    // Restores the defaults a fresh context has.
    void Reset() { m_bk = {255, 255, 255}; m_text = {}; m_textPainter = nullptr; }

private:
    CImage* m_image;
    ColorRef m_bk{255, 255, 255};
    ColorRef m_text{};
    ITextPainter* m_textPainter = nullptr;
};
