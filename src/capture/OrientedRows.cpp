#include "capture/OrientedRows.h"

#include <algorithm>
#include <cstring>

namespace {
// The first n pixels of src (srcBytes apart) written from the right end of a
// row of w pixels.
void MirrorRow(uint8_t* dest, size_t w, const uint8_t* src, size_t n, size_t srcBytes) {
    uint8_t* d = dest + (w - 1) * 3;
    for (size_t i = 0; i < n; ++i, src += srcBytes, d -= 3) {
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
    }
}

// The first n pixels of src, 4 bytes each, as 3-byte pixels.
void PackRow(uint8_t* dest, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i, src += 4, dest += 3) {
        dest[0] = src[0];
        dest[1] = src[1];
        dest[2] = src[2];
    }
}
}  // namespace

void CopyOrientedRows(uint8_t* dest, size_t limit, size_t pitch, size_t rows, size_t rowBytes, const uint8_t* src,
                      size_t length, size_t stride, uint32_t orientation, int srcBytes) {
    if (stride == 0) stride = pitch;
    const size_t pixel = srcBytes == 4 ? 4 : 3;
    const bool mirror = (orientation & FrameMirrored) != 0, flip = (orientation & FrameFlipped) != 0;
    const size_t width = std::min(rowBytes / 3, stride / pixel);
    for (size_t y = 0; y < rows; ++y) {
        const size_t from = y * stride, to = (flip ? rows - 1 - y : y) * pitch;
        if (from >= length) break;
        if (to + rowBytes > limit) continue;                        // a row the grab image does not hold whole
        const size_t n = std::min(width, (length - from) / pixel);  // whole pixels only
        if (mirror) {
            MirrorRow(dest + to, rowBytes / 3, src + from, n, pixel);
        } else if (pixel == 4) {
            PackRow(dest + to, src + from, n);
        } else {
            std::memcpy(dest + to, src + from, std::min({rowBytes, length - from, stride}));
        }
    }
}
