/*
 * Turns text drawing into recorded calls and predictable pixels.
 */
#include "support/FakeTextPainter.h"

#include "image/Fill.h"

void FakeTextPainter::DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text, ColorRef background) {
    calls.push_back({x, y, std::string(utf8), text, background});
    // Bytes count, not characters: a two-byte UTF-8 letter makes 16 pixels.
    const int w = static_cast<int>(utf8.size()) * kCharW;
    FillRectColor(dest, {x, y, x + w, y + kBoxH}, background);
    // Drawn last, or the background would cover it.
    FillRectColor(dest, {x, y, x + 1, y + 1}, text);
}
