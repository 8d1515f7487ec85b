#include "capture/OrientedRows.h"

#include <algorithm>
#include <cstring>

namespace {
// The first n pixels of src written from the right end of a row of w pixels.
void MirrorRow(uint8_t* dest, size_t w, const uint8_t* src, size_t n) {
    uint8_t* d = dest + (w - 1) * 3;
    for (size_t i = 0; i < n; ++i, src += 3, d -= 3) {
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
    }
}
}  // namespace

void CopyOrientedRows(uint8_t* dest, size_t limit, size_t pitch, size_t rows, size_t rowBytes,
                      const uint8_t* src, size_t length, size_t stride, uint32_t orientation) {
    if (stride == 0) stride = pitch;
    const bool mirror = (orientation & FrameMirrored) != 0, flip = (orientation & FrameFlipped) != 0;
    const size_t width = std::min(rowBytes, stride) / 3;
    for (size_t y = 0; y < rows; ++y) {
        const size_t from = y * stride, to = (flip ? rows - 1 - y : y) * pitch;
        if (from >= length) break;
        if (to + rowBytes > limit) continue;  // a row the grab image does not hold whole
        const size_t bytes = std::min(rowBytes, length - from);
        if (mirror) {
            MirrorRow(dest + to, rowBytes / 3, src + from, std::min(width, bytes / 3));
        } else {
            std::memcpy(dest + to, src + from, std::min(bytes, stride));
        }
    }
}
