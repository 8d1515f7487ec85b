/*
 * Builds integer colour coefficients from luma weights and turns 4:2:0 planes into 24-bit camera
 * rows with them. MakeYuvMatrix supplies the matrix that ConvertYuvToCamera hands to the row
 * kernel with each row. Flipping only picks the destination row, while mirroring takes a second
 * step through a per-thread buffer.
 */
#include "capture/YuvFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/OrientedRows.h"

namespace {

int16_t Fixed(double value, int bits) { return static_cast<int16_t>(std::lround(value * (1 << bits))); }

}  // namespace

YuvMatrix MakeYuvMatrix(double kr, double kb, bool fullRange) {
    const double kg = 1.0 - kr - kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    YuvMatrix m;
    m.yOffset = fullRange ? 0 : 16;
    m.kY = Fixed(lumaScale, 14);
    // Chroma weights keep 13 fraction bits because 14 would overflow int16_t: limited-range BT.601
    // blue is 1.772 * 255 / 224 = 2.017, so 16525 at 13 bits but 33050 at 14.
    m.kRV = Fixed(2.0 * (1.0 - kr) * chromaScale, 13);
    m.kGU = Fixed(2.0 * kb * (1.0 - kb) / kg * chromaScale, 13);
    m.kGV = Fixed(2.0 * kr * (1.0 - kr) / kg * chromaScale, 13);
    m.kBU = Fixed(2.0 * (1.0 - kb) * chromaScale, 13);
    return m;
}

void ConvertYuvToCamera(CImage& camera, const YuvPlanes& f, const YuvMatrix& m, uint32_t orientation,
                        const CaptureKernels& kernels) {
    if (camera.IsNull() || camera.GetBPP() != 24 || f.y == nullptr || f.u == nullptr || f.v == nullptr) return;
    const int w = std::min(camera.GetWidth(), f.width), h = std::min(camera.GetHeight(), f.height);
    if (w <= 0 || h <= 0) return;
    const bool mirror = (orientation & FrameMirrored) != 0, flip = (orientation & FrameFlipped) != 0;
    const size_t rowBytes = static_cast<size_t>(camera.GetWidth()) * 3;
    // A mirrored row is made here first, then written from the right end.
    thread_local std::vector<uint8_t> mirrored;
    if (mirror && mirrored.size() < rowBytes) mirrored.resize(rowBytes);
    for (int row = 0; row < h; ++row) {
        uint8_t* d = PixelAt(camera, 0, flip ? camera.GetHeight() - 1 - row : row);
        const uint8_t* y = f.y + static_cast<size_t>(row) * f.yStride;
        const uint8_t* u = f.u + static_cast<size_t>(row / 2) * f.uStride;
        const uint8_t* v = f.v + static_cast<size_t>(row / 2) * f.vStride;
        if (!mirror) {
            kernels.yuvRow(y, u, v, d, w, m);
            continue;
        }
        kernels.yuvRow(y, u, v, mirrored.data(), w, m);
        // The flip is already in d, so only mirroring is passed; a 600-pixel row in a 640-pixel
        // image fills columns 639 down to 40.
        CopyOrientedRows(d, rowBytes, rowBytes, 1, rowBytes, mirrored.data(), size_t(w) * 3, rowBytes, FrameMirrored);
    }
}
