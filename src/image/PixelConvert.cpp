#include <cstring>

#include "common/KernelBuilds.h"
#include "image/Clip.h"
#include "image/Draw.h"
#include "image/ImageKernels.h"
#include "image/PixelRows.h"

#if MIRASOKU_X86_KERNELS
#include <immintrin.h>
#endif

using clip::ClipSpan;
using clip::kParallelPixels;
using clip::RowAt;
using clip::Span;

void CopyImage(CImage& dest, int x, int y, const CImage& src, const ImageKernels& kernels) {
    if (dest.IsNull() || src.IsNull()) return;
    if (src.GetBPP() != dest.GetBPP() || dest.GetBPP() < 24) {
        StretchImage(dest, x, y, src.GetWidth(), src.GetHeight(), src, kernels);
        return;
    }
    const Span cs = ClipSpan(x, src.GetWidth(), dest.GetWidth());
    const Span rs = ClipSpan(y, src.GetHeight(), dest.GetHeight());
    if (cs.Empty() || rs.Empty()) return;
    const int bytes = dest.GetBPP() / 8;
    const size_t rowBytes = static_cast<size_t>(cs.end - cs.begin) * bytes;
    for (int j = rs.begin; j < rs.end; ++j) {
        std::memcpy(PixelAt(dest, x + cs.begin, y + j), RowAt(src, j) + int64_t{cs.begin} * bytes,
                    rowBytes);
    }
}

namespace {

MIRASOKU_LOOP void XrgbRowPlain(const uint8_t* s, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
}

#if MIRASOKU_X86_KERNELS
MIRASOKU_TARGET_SSSE3 void XrgbRowSsse3(const uint8_t* s, uint8_t* d, int n) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 16 <= n; x += 16, s += 48, d += 64) {
        __m128i px[4];
        LoadSixteenBgr0(s, px);
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, _mm_or_si128(px[i], opaque));
        }
    }
    XrgbRowPlain(s, d, n - x);
}
#endif

}  // namespace

void AddConvertKernels(ImageKernels& k, Isa isa) {
    k.xrgb = LoopBuilds<XrgbRowPlain>::Plain;
#if MIRASOKU_X86_KERNELS
    if (isa >= Isa::Ssse3) k.xrgb = XrgbRowSsse3;
#else
    (void)isa;
#endif
}

void CopyToXrgb32(const CImage& src, uint8_t* dest, int64_t destStride, const ImageKernels& kernels) {
    if (src.IsNull() || src.GetBPP() != 24 || dest == nullptr) return;
    const int w = src.GetWidth(), h = src.GetHeight();
#pragma omp parallel for schedule(static) if (int64_t{w} * h >= kParallelPixels)
    for (int y = 0; y < h; ++y) kernels.xrgb(RowAt(src, y), dest + y * destStride, w);
}

bool CopyToBitmap24(const CImage& src, CImage& out, const ImageKernels& kernels) {
    out.Destroy();
    if (src.IsNull() || (src.GetBPP() != 24 && src.GetBPP() != 32)) return false;
    if (!out.Create(src.GetWidth(), src.GetHeight(), 24, CImage::createUncleared)) return false;
    CopyImage(out, 0, 0, src, kernels);  // every pixel is written
    return true;
}
