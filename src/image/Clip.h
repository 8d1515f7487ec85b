// Clipping of a run of pixels to an image and the row pointers the drawing
// primitives share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/CImage.h"

namespace clip {

// Below this many destination pixels a parallel region costs more than it saves.
constexpr int64_t kParallelPixels = 1 << 15;

struct Span {
    int begin = 0;  // first index inside the destination, relative to the origin given
    int end = 0;
    bool Empty() const { return begin >= end; }
};

// Part [0, length) of a run starting at pos that falls inside [0, limit).
inline Span ClipSpan(int pos, int length, int limit) {
    const int64_t b = std::max<int64_t>(0, -int64_t{pos});
    const int64_t e = std::min<int64_t>(length, int64_t{limit} - pos);
    if (b >= e) return {};
    return {static_cast<int>(b), static_cast<int>(e)};
}

inline const uint8_t* RowAt(const CImage& img, int y) { return img.GetBits() + int64_t{y} * img.GetPitch(); }

}  // namespace clip
