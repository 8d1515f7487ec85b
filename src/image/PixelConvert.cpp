// Copies between images of the same depth, and the 24-bit picture of an image.
#include "image/PixelConvert.h"

#include <cstring>

#include "image/Clip.h"
#include "image/ImageKernels.h"
#include "image/PixelRows.h"
#include "image/Stretch.h"

using namespace clip;  // the image module's clipping and row helpers

// Clips both axes first, then copies row by row, so the strides of the two images may differ.
void CopyImage(CImage& dest, int x, int y, const CImage& src, const ImageKernels& kernels) {
    if (dest.IsNull() || src.IsNull()) return;
    // Differing depths, and equal ones below 24 bits, take the stretch at the source's own size,
    // where each column and row maps onto itself; a destination that is not 24- or 32-bit is left
    // unchanged there.
    if (src.GetBPP() != dest.GetBPP() || dest.GetBPP() < 24) {
        StretchImage(dest, x, y, src.GetWidth(), src.GetHeight(), src, kernels);
        return;
    }
    const Span cs = ClipSpan(x, src.GetWidth(), dest.GetWidth());
    const Span rs = ClipSpan(y, src.GetHeight(), dest.GetHeight());
    if (cs.Empty() || rs.Empty()) return;
    const int bytes = dest.GetBPP() / 8;
    // The spans count from the source's corner, so cs.begin is a source column and x + cs.begin
    // its destination column. Seventy visible columns at 24 bits make 210 bytes.
    const size_t rowBytes = static_cast<size_t>(cs.end - cs.begin) * bytes;
    for (int j = rs.begin; j < rs.end; ++j) {
        std::memcpy(PixelAt(dest, x + cs.begin, y + j), RowAt(src, j) + int64_t{cs.begin} * bytes, rowBytes);
    }
}

bool CopyToBitmap24(const CImage& src, CImage& out, const ImageKernels& kernels) {
    out.Destroy();
    if (src.IsNull() || (src.GetBPP() != 24 && src.GetBPP() != 32)) return false;
    if (!out.Create(src.GetWidth(), src.GetHeight(), 24, CImage::createUncleared)) return false;
    CopyImage(out, 0, 0, src, kernels);  // every pixel is written
    return true;
}
