// The template search as plain nested loops, written straight from its
// description: every candidate in scan order, every sampled pixel, 64-bit sums,
// candidates without an in-frame sample skipped. The tests compare the
// program's search with it; the benchmarks time it beside the program's.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/CImage.h"
#include "image/Draw.h"

namespace ref {

inline const uint8_t* Pixel(const CImage& img, int64_t x, int64_t y) {
    return img.GetBits() + y * img.GetPitch() + x * img.GetBPP() / 8;
}

// Sum and count of one candidate (i, j).
struct CandidateScore {
    int64_t sum = 0;
    int64_t count = 0;
};

inline CandidateScore ScoreCandidate(const RECT& s, const CImage& t, const CImage& f, int64_t i, int64_t j) {
    const int64_t mx = t.GetWidth() / 6, my = t.GetHeight() / 6;
    CandidateScore c;
    for (int64_t ty = my; ty < t.GetHeight() - my - 2; ty += 2) {
        for (int64_t tx = mx; tx < t.GetWidth() - mx - 2; tx += 2) {
            const int64_t fx = s.left + j + tx, fy = s.top + i + ty;
            if (fx < 0 || fx >= f.GetWidth() || fy < 0 || fy >= f.GetHeight()) continue;
            const uint8_t* fp = Pixel(f, fx, fy);
            const uint8_t* tp = Pixel(t, tx, ty);
            c.sum += std::abs(fp[0] - tp[0]) + std::abs(fp[1] - tp[1]) + std::abs(fp[2] - tp[2]);
            ++c.count;
        }
    }
    return c;
}

inline int64_t CandidateRows(const RECT& s, const CImage& t) {
    return (int64_t{s.bottom} - s.top) - t.GetHeight() + 2 * (t.GetHeight() / 6);
}
inline int64_t CandidateCols(const RECT& s, const CImage& t) {
    return (int64_t{s.right} - s.left) - t.GetWidth() + 2 * (t.GetWidth() / 6);
}

inline bool FindTemplate(const RECT& s, const CImage& t, const CImage& f, RECT& result, bool& examined) {
    examined = false;
    if (f.IsNull() || t.IsNull()) return false;
    int64_t best = int64_t{t.GetWidth()} * t.GetHeight() * 765;
    const int64_t rows = CandidateRows(s, t), cols = CandidateCols(s, t);
    for (int64_t i = 0; i < rows; ++i) {
        for (int64_t j = 0; j < cols; ++j) {
            const CandidateScore c = ScoreCandidate(s, t, f, i, j);
            if (c.count == 0) continue;
            examined = true;
            const int64_t score = c.sum / c.count;
            if (score < best) {
                best = score;
                result.left = static_cast<int32_t>(s.left + j);
                result.top = static_cast<int32_t>(s.top + i);
            }
        }
    }
    return true;
}

}  // namespace ref
