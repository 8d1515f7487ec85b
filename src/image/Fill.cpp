#include "image/Fill.h"

#include <algorithm>
#include <cstring>

namespace {
void FillSpan(CImage& dest, int x0, int x1, int y0, int y1, ColorRef c) {
    const int db = dest.GetBPP() / 8;
    // Images below 24 bits are left untouched.
    if (db < 3) return;
    if (c == ColorRef{}) {  // black, and alpha 0 on 32 bits: all bytes zero
        for (int j = y0; j < y1; ++j) std::memset(PixelAt(dest, x0, j), 0, size_t(x1 - x0) * db);
        return;
    }
    for (int j = y0; j < y1; ++j) {
        uint8_t* d = PixelAt(dest, x0, j);
        for (int i = x0; i < x1; ++i, d += db) {
            d[0] = c.b, d[1] = c.g, d[2] = c.r;
            if (db == 4) d[3] = 0;
        }
    }
}

// Fills r intersected with the image.
void FillClipped(CImage& dest, const RECT& r, ColorRef c) {
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, dest.GetWidth());
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, dest.GetHeight());
    // An empty or inverted intersection must stop here, or the memset length in FillSpan would
    // wrap to a huge size.
    if (x0 < x1 && y0 < y1) FillSpan(dest, x0, x1, y0, y1, c);
}
}  // namespace

void FillRectColor(CImage& dest, const RECT& r, ColorRef c) {
    if (dest.IsNull()) return;
    FillClipped(dest, r, c);
}

void FrameRectColor(CImage& dest, const RECT& r, ColorRef c) {
    // Without the size test, a rectangle with right == left would still paint a left edge one
    // pixel wide.
    if (dest.IsNull() || r.right <= r.left || r.bottom <= r.top) return;
    // Each edge is clipped on its own, so edges outside the image vanish; corners are simply
    // written twice.
    FillClipped(dest, {r.left, r.top, r.right, r.top + 1}, c);
    FillClipped(dest, {r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillClipped(dest, {r.left, r.top, r.left + 1, r.bottom}, c);
    FillClipped(dest, {r.right - 1, r.top, r.right, r.bottom}, c);
}

void FillOutside(CImage& image, const RECT& inner, ColorRef color) {
    const int w = image.GetWidth(), h = image.GetHeight();
    const RECT& r = inner;
    const RECT bars[] = {
        {0, 0, w, r.top}, {0, r.bottom, w, h}, {0, r.top, r.left, r.bottom}, {r.right, r.top, w, r.bottom}};
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) FillRectColor(image, bar, color);
    }
}
