#include "capture/YuvFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/OrientedRows.h"
#include "common/Simd.h"
#include "image/PixelRows.h"

namespace {

int16_t Fixed(double value, int bits) { return static_cast<int16_t>(std::lround(value * (1 << bits))); }

int Sat16(int v) { return std::clamp(v, -32768, 32767); }
int MulHigh(int a, int k) { return (a * k + 16384) >> 15; }
uint8_t ToByte(int v) { return static_cast<uint8_t>(std::clamp(Sat16(v + 32) >> 6, 0, 255)); }

// n pixels of one row: luma y, chroma u and v of the row's blocks.
MIRASOKU_TARGET_CLONES
void YuvRowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n, const YuvMatrix& m) {
    for (int x = 0; x < n; ++x, d += 3) {
        const int luma = MulHigh((y[x] - m.yOffset) * 128, m.kY);
        const int cb = (u[x / 2] - 128) * 256, cr = (v[x / 2] - 128) * 256;
        d[2] = ToByte(Sat16(luma + MulHigh(cr, m.kRV)));
        d[1] = ToByte(Sat16(Sat16(luma - MulHigh(cb, m.kGU)) - MulHigh(cr, m.kGV)));
        d[0] = ToByte(Sat16(luma + MulHigh(cb, m.kBU)));
    }
}

#if defined(__x86_64__)
// Blue, green and red of sixteen pixels, one register each, as 48 bytes.
__attribute__((target("ssse3"))) inline void StoreChannels(__m128i blue, __m128i green, __m128i red, uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(blue, green), bgHi = _mm_unpackhi_epi8(blue, green);
    const __m128i r0Lo = _mm_unpacklo_epi8(red, zero), r0Hi = _mm_unpackhi_epi8(red, zero);
    const __m128i px[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo),
                           _mm_unpacklo_epi16(bgHi, r0Hi), _mm_unpackhi_epi16(bgHi, r0Hi)};
    StoreSixteenBgr(px, d);
}

// Sixteen pixels a step: the chroma terms are worked out once per block and
// doubled, the three channels packed to bytes and woven into 48 bytes of
// blue, green, red.
__attribute__((target("ssse3"))) void YuvRowSsse3(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                                                  int n, const YuvMatrix& m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i yOffset = _mm_set1_epi16(m.yOffset), chromaMid = _mm_set1_epi16(128);
    const __m128i kY = _mm_set1_epi16(m.kY), kRV = _mm_set1_epi16(m.kRV), kGU = _mm_set1_epi16(m.kGU);
    const __m128i kGV = _mm_set1_epi16(m.kGV), kBU = _mm_set1_epi16(m.kBU), half = _mm_set1_epi16(32);
    int x = 0;
    for (; x + 16 <= n; x += 16, d += 48) {
        const __m128i luma8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i lumaLo = _mm_mulhrs_epi16(
            _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(luma8, zero), yOffset), 7), kY);
        const __m128i lumaHi = _mm_mulhrs_epi16(
            _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(luma8, zero), yOffset), 7), kY);
        const __m128i cb = _mm_slli_epi16(
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero),
                          chromaMid),
            8);
        const __m128i cr = _mm_slli_epi16(
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero),
                          chromaMid),
            8);
        const __m128i rv = _mm_mulhrs_epi16(cr, kRV), gu = _mm_mulhrs_epi16(cb, kGU);
        const __m128i gv = _mm_mulhrs_epi16(cr, kGV), bu = _mm_mulhrs_epi16(cb, kBU);
        // Each block's terms, doubled for its two pixels of this row.
        const __m128i rvLo = _mm_unpacklo_epi16(rv, rv), rvHi = _mm_unpackhi_epi16(rv, rv);
        const __m128i guLo = _mm_unpacklo_epi16(gu, gu), guHi = _mm_unpackhi_epi16(gu, gu);
        const __m128i gvLo = _mm_unpacklo_epi16(gv, gv), gvHi = _mm_unpackhi_epi16(gv, gv);
        const __m128i buLo = _mm_unpacklo_epi16(bu, bu), buHi = _mm_unpackhi_epi16(bu, bu);
        const __m128i red = _mm_packus_epi16(
            _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaLo, rvLo), half), 6),
            _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaHi, rvHi), half), 6));
        const __m128i green = _mm_packus_epi16(
            _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(_mm_subs_epi16(lumaLo, guLo), gvLo), half), 6),
            _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(_mm_subs_epi16(lumaHi, guHi), gvHi), half), 6));
        const __m128i blue = _mm_packus_epi16(
            _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaLo, buLo), half), 6),
            _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaHi, buHi), half), 6));
        StoreChannels(blue, green, red, d);
    }
    YuvRowPlain(y + x, u + x / 2, v + x / 2, d, n - x, m);
}

// Thirty-two pixels a step, the same steps as YuvRowSsse3 on twice the lanes:
// each 128-bit half holds pixels 16 apart, whose chroma the widening load
// puts in the same half.
__attribute__((target("avx2"))) void YuvRowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                                                int n, const YuvMatrix& m) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i yOffset = _mm256_set1_epi16(m.yOffset), chromaMid = _mm256_set1_epi16(128);
    const __m256i kY = _mm256_set1_epi16(m.kY), kRV = _mm256_set1_epi16(m.kRV), kGU = _mm256_set1_epi16(m.kGU);
    const __m256i kGV = _mm256_set1_epi16(m.kGV), kBU = _mm256_set1_epi16(m.kBU), half = _mm256_set1_epi16(32);
    int x = 0;
    for (; x + 32 <= n; x += 32, d += 96) {
        const __m256i luma8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i lumaLo = _mm256_mulhrs_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(luma8, zero), yOffset), 7), kY);
        const __m256i lumaHi = _mm256_mulhrs_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(luma8, zero), yOffset), 7), kY);
        const __m256i cb = _mm256_slli_epi16(
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))),
                             chromaMid),
            8);
        const __m256i cr = _mm256_slli_epi16(
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))),
                             chromaMid),
            8);
        const __m256i rv = _mm256_mulhrs_epi16(cr, kRV), gu = _mm256_mulhrs_epi16(cb, kGU);
        const __m256i gv = _mm256_mulhrs_epi16(cr, kGV), bu = _mm256_mulhrs_epi16(cb, kBU);
        const __m256i rvLo = _mm256_unpacklo_epi16(rv, rv), rvHi = _mm256_unpackhi_epi16(rv, rv);
        const __m256i guLo = _mm256_unpacklo_epi16(gu, gu), guHi = _mm256_unpackhi_epi16(gu, gu);
        const __m256i gvLo = _mm256_unpacklo_epi16(gv, gv), gvHi = _mm256_unpackhi_epi16(gv, gv);
        const __m256i buLo = _mm256_unpacklo_epi16(bu, bu), buHi = _mm256_unpackhi_epi16(bu, bu);
        const __m256i red = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaLo, rvLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaHi, rvHi), half), 6));
        const __m256i green = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_subs_epi16(_mm256_subs_epi16(lumaLo, guLo), gvLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_subs_epi16(_mm256_subs_epi16(lumaHi, guHi), gvHi), half), 6));
        const __m256i blue = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaLo, buLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaHi, buHi), half), 6));
        StoreChannels(_mm256_castsi256_si128(blue), _mm256_castsi256_si128(green), _mm256_castsi256_si128(red), d);
        StoreChannels(_mm256_extracti128_si256(blue, 1), _mm256_extracti128_si256(green, 1),
                      _mm256_extracti128_si256(red, 1), d + 48);
    }
    YuvRowSsse3(y + x, u + x / 2, v + x / 2, d, n - x, m);
}
#endif

void YuvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n, const YuvMatrix& m) {
#if defined(__x86_64__)
    if (HasAvx2()) {
        YuvRowAvx2(y, u, v, d, n, m);
        return;
    }
    if (HasSsse3()) {
        YuvRowSsse3(y, u, v, d, n, m);
        return;
    }
#endif
    YuvRowPlain(y, u, v, d, n, m);
}

}  // namespace

YuvMatrix MakeYuvMatrix(double kr, double kb, bool fullRange) {
    const double kg = 1.0 - kr - kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    YuvMatrix m;
    m.yOffset = fullRange ? 0 : 16;
    m.kY = Fixed(lumaScale, 14);
    m.kRV = Fixed(2.0 * (1.0 - kr) * chromaScale, 13);
    m.kGU = Fixed(2.0 * kb * (1.0 - kb) / kg * chromaScale, 13);
    m.kGV = Fixed(2.0 * kr * (1.0 - kr) / kg * chromaScale, 13);
    m.kBU = Fixed(2.0 * (1.0 - kb) * chromaScale, 13);
    return m;
}

void ConvertYuvToCamera(CImage& camera, const YuvPlanes& f, const YuvMatrix& m, uint32_t orientation) {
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
            YuvRow(y, u, v, d, w, m);
            continue;
        }
        YuvRow(y, u, v, mirrored.data(), w, m);
        CopyOrientedRows(d, rowBytes, rowBytes, 1, rowBytes, mirrored.data(), size_t(w) * 3, rowBytes, FrameMirrored);
    }
}
