// The program's work written the plain way, as a careful programmer would
// without tricks: fields and row pointers in locals, no per-pixel accessor
// calls, one thread, no SIMD, the formulas as they stand. Each does exactly
// what the program does for the same result (the fill is skipped where the
// camera covers the buffer, as the program skips it). The benchmarks run them
// beside the program's code; the tests keep their own, independent oracles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/CImage.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "view/Composite.h"

namespace plain {

// Nearest-neighbour stretch of the whole src onto the whole dest (24- or
// 32-bit destination from a 24-bit source; a 32-bit destination's fourth byte
// is 0, as the drawing calls write it). Column offsets are computed once.
inline void Stretch(CImage& dest, const CImage& src) {
    const int w = dest.GetWidth(), h = dest.GetHeight(), sw = src.GetWidth(), sh = src.GetHeight();
    const int db = dest.GetBPP() / 8;
    const uint8_t* sBits = src.GetBits();
    uint8_t* dBits = dest.GetBits();
    const int64_t sPitch = src.GetPitch(), dPitch = dest.GetPitch();
    std::vector<int> cols(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) cols[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * sw / w) * 3;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = sBits + (int64_t{y} * sh / h) * sPitch;
        uint8_t* d = dBits + y * dPitch;
        for (int x = 0; x < w; ++x, d += db) {
            const uint8_t* p = s + cols[static_cast<size_t>(x)];
            d[0] = p[0], d[1] = p[1], d[2] = p[2];
            if (db == 4) d[3] = 0;
        }
    }
}

// Whether overlay pixel (x, y) lies on the one-pixel border of one of the rects.
inline bool OnFrame(const RECT* rects, int count, int x, int y) {
    for (int i = 0; i < count; ++i) {
        const RECT& r = rects[i];
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
        if (x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1) return true;
    }
    return false;
}

// Premultiplied source over with constant alpha, exact: the overlay at
// (ox, oy), clipped to dest; pixels on the handle frames count as white with
// alpha 0.
inline void BlendOverlay(CImage& dest, int ox, int oy, const CImage& src, unsigned sca, const RECT* rects, int count) {
    const int db = dest.GetBPP() / 8;
    const int x0 = std::max(0, -ox), x1 = std::min(src.GetWidth(), dest.GetWidth() - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(src.GetHeight(), dest.GetHeight() - oy);
    static const uint8_t kFrame[4] = {255, 255, 255, 0};
    const uint8_t* sBits = src.GetBits();
    uint8_t* dBits = dest.GetBits();
    const int64_t sPitch = src.GetPitch(), dPitch = dest.GetPitch();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* sRow = sBits + y * sPitch;
        uint8_t* d = dBits + (oy + y) * dPitch + int64_t{ox + x0} * db;
        bool rowHasFrames = false;
        for (int i = 0; i < count; ++i) rowHasFrames |= y >= rects[i].top && y < rects[i].bottom;
        for (int x = x0; x < x1; ++x, d += db) {
            const uint8_t* s = rowHasFrames && OnFrame(rects, count, x, y) ? kFrame : sRow + int64_t{x} * 4;
            const unsigned rest = 65025u - s[3] * sca;
            for (int c = 0; c < db; ++c) {
                const unsigned v = (s[c] * sca * 255u + d[c] * rest + 32512u) / 65025u;
                d[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
            }
        }
    }
}

// The composite of a paint with a camera frame and a visible overlay: the
// frame stretched over the whole back buffer, the overlay with its handles
// blended at its place.
inline void Composite(OverlayStage& st) {
    Stretch(st.m_imgBack, st.m_frames.Current());
    RECT rects[kHandleCount];
    const bool handles = st.m_bHandles && GetHandleRects(st, rects);
    BlendOverlay(st.m_imgBack, st.m_nOverlayX, st.m_nOverlayY, st.m_imgOverlay, st.m_byAlpha, rects,
                 handles ? kHandleCount : 0);
}

// The overlay builder: zoom, rotation pass, key pass, with its four images.
inline void BuildOverlay(OverlayStage& st) {
    const CImage& pic = st.m_imgPicture;
    const int w = int(double(pic.GetWidth()) * double(st.m_fZoom));
    const int h = int(double(pic.GetHeight()) * double(st.m_fZoom));
    const int n = int(std::sqrt(std::pow(double(w), 2.0) + std::pow(double(h), 2.0)));
    CImage zoomed, canvas;
    zoomed.Create(w, h, 24, CImage::createUncleared);
    Stretch(zoomed, pic);
    canvas.Create(n, n, 24, CImage::createUncleared);
    const float C = float(std::cos(double(st.m_fAngle))), S = float(std::sin(double(st.m_fAngle)));
    const double c = C, s = S;
    const int centre = n / 2, cw = w / 2, ch = h / 2;
    const uint8_t* zBits = zoomed.GetBits();
    const int64_t zPitch = zoomed.GetPitch();
    uint8_t* cBits = canvas.GetBits();
    const int64_t cPitch = canvas.GetPitch();
    for (int y = 0; y < n; ++y) {
        uint8_t* d = cBits + y * cPitch;
        const double dy = y - centre;
        for (int x = 0; x < n; ++x, d += 3) {
            const double dx = x - centre;
            const int sx = int((dx * c - dy * s) + cw);
            const int sy = int((dx * s + dy * c) + ch);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                const uint8_t* p = zBits + sy * zPitch + int64_t{sx} * 3;
                d[0] = p[0], d[1] = p[1], d[2] = p[2];
            } else {
                d[0] = d[1] = d[2] = 0;
            }
        }
    }
    st.m_imgOverlay.Destroy();
    st.m_imgOverlay.Create(n, n, 32, CImage::createAlphaChannel | CImage::createUncleared);
    st.m_imgOverlayWork.Destroy();
    st.m_imgOverlayWork.Create(n, n, 32, CImage::createAlphaChannel);
    uint8_t* oBits = st.m_imgOverlay.GetBits();
    const int64_t oPitch = st.m_imgOverlay.GetPitch();
    for (int y = 0; y < n; ++y) {
        const uint8_t* sRow = cBits + y * cPitch;
        uint8_t* d = oBits + y * oPitch;
        for (int x = 0; x < n; ++x, sRow += 3, d += 4) {
            d[0] = sRow[0], d[1] = sRow[1], d[2] = sRow[2];
            d[3] = (sRow[0] > 10 || sRow[1] > 10 || sRow[2] > 10) ? 255 : 0;
        }
    }
}

// The fitted overlay: the picture stretched to its zoomed size, then every
// canvas pixel turned back by the rotation, taken through the fit's inverse
// homography and keyed, in one pass, on one thread.
inline void BuildOverlayWarp(OverlayStage& st) {
    const CImage& pic = st.m_imgPicture;
    const OverlayGeometry g = ComputeOverlayGeometry(pic.GetWidth(), pic.GetHeight(), st.m_fZoom);
    const int w = g.w, h = g.h;
    const int n = FittedCanvasSide(st.m_treatment.fit, pic.GetWidth(), pic.GetHeight(), g);
    const Homography hm = FitToZoomed(st.m_treatment.fit, pic.GetWidth(), pic.GetHeight(), w, h);
    const double m0 = hm.m[0], m1 = hm.m[1], m2 = hm.m[2], m3 = hm.m[3], m4 = hm.m[4], m5 = hm.m[5];
    const double m6 = hm.m[6], m7 = hm.m[7], m8 = hm.m[8];
    CImage zoomed;
    zoomed.Create(w, h, 24, CImage::createUncleared);
    Stretch(zoomed, pic);
    st.m_imgOverlay.Destroy();
    st.m_imgOverlay.Create(n, n, 32, CImage::createAlphaChannel | CImage::createUncleared);
    if (st.m_imgOverlayWork.GetWidth() != n) {
        st.m_imgOverlayWork.Destroy();
        st.m_imgOverlayWork.Create(n, n, 32, CImage::createAlphaChannel);
    }
    const float C = float(std::cos(double(st.m_fAngle))), S = float(std::sin(double(st.m_fAngle)));
    const double c = C, s = S;
    const int centre = n / 2, cw = w / 2, ch = h / 2;
    const uint8_t* zBits = zoomed.GetBits();
    const int64_t zPitch = zoomed.GetPitch();
    uint8_t* oBits = st.m_imgOverlay.GetBits();
    const int64_t oPitch = st.m_imgOverlay.GetPitch();
    for (int y = 0; y < n; ++y) {
        uint8_t* d = oBits + y * oPitch;
        const double dy = y - centre;
        for (int x = 0; x < n; ++x, d += 4) {
            const double dx = x - centre;
            const double px = (dx * c - dy * s) + cw, py = (dx * s + dy * c) + ch;
            const double den = (m6 * px + m7 * py) + m8;
            d[0] = d[1] = d[2] = d[3] = 0;
            if (!(den > 0)) continue;
            const double r = 1.0 / den;
            const double u = ((m0 * px + m1 * py) + m2) * r, v = ((m3 * px + m4 * py) + m5) * r;
            if (!(u > -1 && u < w && v > -1 && v < h)) continue;
            const uint8_t* p = zBits + int(v) * zPitch + int64_t{int(u)} * 3;
            d[0] = p[0], d[1] = p[1], d[2] = p[2];
            d[3] = (p[0] > 10 || p[1] > 10 || p[2] > 10) ? 255 : 0;
        }
    }
}

// The template search as a careful programmer writes it (image fields and row
// pointers in locals, no per-pixel accessor calls, no SIMD, no pruning): every
// candidate in scan order, every sampled pixel inside the frame, 64-bit sums,
// the first strictly smaller score wins.
inline bool FindTemplate(const RECT& s, const CImage& t, const CImage& f, RECT& result) {
    if (f.IsNull() || t.IsNull()) return false;
    const int64_t tw = t.GetWidth(), th = t.GetHeight(), fw = f.GetWidth(), fh = f.GetHeight();
    const uint8_t* const tBits = t.GetBits();
    const uint8_t* const fBits = f.GetBits();
    const int64_t tPitch = t.GetPitch(), fPitch = f.GetPitch();
    const int64_t tBytes = t.GetBPP() / 8, fBytes = f.GetBPP() / 8;
    const int64_t mx = tw / 6, my = th / 6;
    const int64_t rows = (int64_t{s.bottom} - s.top) - th + 2 * my;
    const int64_t cols = (int64_t{s.right} - s.left) - tw + 2 * mx;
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
            if (count == 0) continue;
            const int64_t score = sum / count;
            if (score < best) {
                best = score;
                result.left = static_cast<int32_t>(s.left + j);
                result.top = static_cast<int32_t>(s.top + i);
            }
        }
    }
    return true;
}

}  // namespace plain
