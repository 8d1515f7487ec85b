// Plain single-threaded loops of the composite, the overlay builder and the
// template search, written straight from the formulas. The benchmarks run them
// beside the program's code.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/CImage.h"
#include "image/Draw.h"
#include "view/Composite.h"

namespace ref {

// Works pixel by pixel, with Px recomputing every address from the row pitch and pixel size; it
// checks no bounds, so callers keep x and y inside the image. BuildOverlay has to run before
// Composite, because it creates the overlay and the equally sized work image that Composite copies
// it into. Composite then layers frame, overlay and handle frames in the back buffer through Fill,
// Stretch and Blend. FindTemplatePlain shares none of that state: it reads two images and reports
// a position.
inline uint8_t* Px(CImage& img, int x, int y) {
    return img.GetBits() + int64_t{y} * img.GetPitch() + int64_t{x} * img.GetBPP() / 8;
}

// The rectangle is half-open and clipped to the image, so an empty or outlying one writes nothing.
inline void Fill(CImage& img, uint8_t b, uint8_t g, uint8_t r, int x0, int y0, int x1, int y1, bool alphaZero) {
    for (int y = std::max(0, y0); y < std::min(y1, img.GetHeight()); ++y) {
        for (int x = std::max(0, x0); x < std::min(x1, img.GetWidth()); ++x) {
            uint8_t* p = Px(img, x, y);
            p[0] = b, p[1] = g, p[2] = r;
            if (alphaZero && img.GetBPP() == 32) p[3] = 0;
        }
    }
}

inline void Stretch(CImage& dest, CImage& src) {
    const int w = dest.GetWidth(), h = dest.GetHeight();
    for (int y = 0; y < h; ++y) {
        // Multiplying before dividing keeps the index below the source height: from 720 rows to
        // 1080, row 2 reads 1440 / 1080 = 1 and row 1079 reads 719.
        const int sy = y * src.GetHeight() / h;  // no overflow at these sizes
        for (int x = 0; x < w; ++x) {
            const int sx = x * src.GetWidth() / w;
            // Three bytes are copied even into a 32-bit destination, whose fourth byte keeps its
            // value.
            std::memcpy(Px(dest, x, y), Px(src, sx, sy), 3);
        }
    }
}

inline void Blend(CImage& dest, int ox, int oy, CImage& src, int sca) {
    for (int y = 0; y < src.GetHeight(); ++y) {
        for (int x = 0; x < src.GetWidth(); ++x) {
            if (ox + x < 0 || oy + y < 0 || ox + x >= dest.GetWidth() || oy + y >= dest.GetHeight()) continue;
            const uint8_t* s = Px(src, x, y);
            uint8_t* d = Px(dest, ox + x, oy + y);
            for (int c = 0; c < 3; ++c) {
                // 65025 is 255 * 255 and 32512 rounds to nearest. With colour 200, alpha 255, sca
                // 50 over 100: (2550000 + 5227500 + 32512) / 65025 = 120.
                const unsigned v = (s[c] * sca * 255u + d[c] * (65025u - s[3] * unsigned(sca)) + 32512u) / 65025u;
                // Colour with alpha 0 is purely added, so the sum can pass 255: white at sca 50
                // over 230 gives 280.
                d[c] = uint8_t(v > 255 ? 255 : v);
            }
        }
    }
}

// The whole composite of a paint with a camera frame and a visible overlay.
inline void Composite(OverlayStage& st) {
    CImage& back = st.m_imgBack;
    Fill(back, 0, 0, 0, 0, 0, back.GetWidth(), back.GetHeight(), false);
    Stretch(back, st.m_imgCamera);
    CImage& work = st.m_imgOverlayWork;
    // The handles go onto a copy, so the built overlay stays unmarked for the next paint.
    for (int y = 0; y < work.GetHeight(); ++y) {
        for (int x = 0; x < work.GetWidth(); ++x) std::memcpy(Px(work, x, y), Px(st.m_imgOverlay, x, y), 4);
    }
    if (st.m_bHandles) {
        RECT rects[kHandleCount];
        GetHandleRects(st, rects);
        for (const RECT& r : rects) {
            // White with alpha 0 makes Blend brighten the picture under the frame instead of
            // covering it. Corners are written twice, harmless here because Fill overwrites before
            // anything is blended.
            Fill(work, 255, 255, 255, r.left, r.top, r.right, r.top + 1, true);
            Fill(work, 255, 255, 255, r.left, r.bottom - 1, r.right, r.bottom, true);
            Fill(work, 255, 255, 255, r.left, r.top, r.left + 1, r.bottom, true);
            Fill(work, 255, 255, 255, r.right - 1, r.top, r.right, r.bottom, true);
        }
    }
    Blend(back, st.m_nOverlayX, st.m_nOverlayY, work, st.m_byAlpha);
}

// The overlay builder's three pixel passes and its four images.
inline void BuildOverlay(OverlayStage& st) {
    CImage& pic = st.m_imgPicture;
    const int w = int(double(pic.GetWidth()) * double(st.m_fZoom));
    const int h = int(double(pic.GetHeight()) * double(st.m_fZoom));
    // The truncated diagonal is the side of a square canvas for any angle: 565x565 gives 799.
    const int n = int(std::sqrt(std::pow(double(w), 2.0) + std::pow(double(h), 2.0)));
    CImage zoomed, canvas;
    zoomed.Create(w, h, 24);
    Stretch(zoomed, pic);
    canvas.Create(n, n, 24);
    // Rounding to float before the double arithmetic is part of the result; full double values
    // could move a truncated source coordinate by a pixel.
    const float C = float(std::cos(double(st.m_fAngle))), S = float(std::sin(double(st.m_fAngle)));
    const int c = n / 2, cw = w / 2, ch = h / 2;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int dx = x - c, dy = y - c;
            // Each canvas pixel is turned back to its source, so the rotation leaves no holes. The
            // cast truncates toward zero, so a position between -1 and 0 still reads column 0.
            const int sx = int((double(dx) * double(C) - double(dy) * double(S)) + double(cw));
            const int sy = int((double(dx) * double(S) + double(dy) * double(C)) + double(ch));
            uint8_t* d = Px(canvas, x, y);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) std::memcpy(d, Px(zoomed, sx, sy), 3);
            else d[0] = d[1] = d[2] = 0;
        }
    }
    st.m_imgOverlay.Destroy();
    st.m_imgOverlay.Create(n, n, 32, CImage::createAlphaChannel);
    st.m_imgOverlayWork.Destroy();
    st.m_imgOverlayWork.Create(n, n, 32, CImage::createAlphaChannel);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const uint8_t* s = Px(canvas, x, y);
            uint8_t* d = Px(st.m_imgOverlay, x, y);
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            // One channel above 10 makes the pixel opaque: (11, 0, 0) is kept, (10, 10, 10) gets
            // alpha 0 but keeps its colour, which Blend still adds.
            d[3] = (s[0] > 10 || s[1] > 10 || s[2] > 10) ? 255 : 0;
        }
    }
}

// The template search as a careful programmer writes it (image fields and row
// pointers in locals, no per-pixel accessor calls, no SIMD, no pruning): every
// candidate in scan order, every sampled pixel inside the frame, 64-bit sums,
// the first strictly smaller score wins.
inline bool FindTemplatePlain(const RECT& s, const CImage& t, const CImage& f, RECT& result) {
    if (f.IsNull() || t.IsNull()) return false;
    const int64_t tw = t.GetWidth(), th = t.GetHeight(), fw = f.GetWidth(), fh = f.GetHeight();
    const uint8_t* const tBits = t.GetBits();
    const uint8_t* const fBits = f.GetBits();
    const int64_t tPitch = t.GetPitch(), fPitch = f.GetPitch();
    const int64_t tBytes = t.GetBPP() / 8, fBytes = f.GetBPP() / 8;
    // A sixth is left out at each edge and every second pixel sampled: a side of 1000 uses 166,
    // 168 up to 830, 333 positions.
    const int64_t mx = tw / 6, my = th / 6;
    const int64_t rows = (int64_t{s.bottom} - s.top) - th + 2 * my;
    const int64_t cols = (int64_t{s.right} - s.left) - tw + 2 * mx;
    // A mean score is at most 765 (three channels of 255), so this start value lets the first
    // scored candidate win for templates larger than one pixel.
    int64_t best = tw * th * 765;
    for (int64_t i = 0; i < rows; ++i) {
        for (int64_t j = 0; j < cols; ++j) {
            int64_t sum = 0, count = 0;
            for (int64_t ty = my; ty < th - my - 2; ty += 2) {
                const int64_t fy = s.top + i + ty;
                if (fy < 0 || fy >= fh) continue;
                const uint8_t* tRow = tBits + ty * tPitch;
                const uint8_t* fRow = fBits + fy * fPitch;
                for (int64_t tx = mx; tx < tw - mx - 2; tx += 2) {
                    const int64_t fx = s.left + j + tx;
                    if (fx < 0 || fx >= fw) continue;
                    const uint8_t* tp = tRow + tx * tBytes;
                    const uint8_t* fp = fRow + fx * fBytes;
                    sum += std::abs(fp[0] - tp[0]) + std::abs(fp[1] - tp[1]) + std::abs(fp[2] - tp[2]);
                    ++count;
                }
            }
            // A candidate with no sample inside the frame has no mean; skipping it also avoids
            // dividing by zero.
            if (count == 0) continue;
            // The mean is truncated, so sums 29 and 25 over 10 samples tie at 2 and the earlier
            // candidate stays.
            const int64_t score = sum / count;
            if (score < best) {
                best = score;
                result.left = static_cast<int32_t>(s.left + j);
                result.top = static_cast<int32_t>(s.top + i);
            }
        }
    }
    // True means only that both images exist: with no candidate scored, result is unchanged. Its
    // right and bottom are never written.
    return true;
}

}  // namespace ref
