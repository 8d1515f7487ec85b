/*
 * Row routines for captured frames: packing 4-byte pixels to 3, mirroring a row in place, and
 * converting 4:2:0 planes to blue, green, red. Each has a plain loop and, on x86, wider versions
 * that work in fixed-size steps and hand the rest of the row to a narrower one. The wide colour
 * conversions repeat the plain one's 16-bit rounding and saturation step by step, so that the
 * pixels of one row match wherever the hand-over falls. KernelsFor fills a table of function
 * pointers per instruction set, and callers reach the routines through it.
 */
#include "capture/CaptureKernels.h"

#include <algorithm>

#include "capture/YuvFrame.h"
#include "common/KernelBuilds.h"
#include "image/PixelRows.h"

#if MIRASOKU_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

// ---- packing 4-byte pixels to 3 ----

MIRASOKU_LOOP void PackRowPlain(const uint8_t* s, uint8_t* d, int n) {
    // The fourth byte of each source pixel is skipped; the other three keep their order.
    for (int x = 0; x < n; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
}

#if MIRASOKU_X86_KERNELS
// Sixteen 4-byte pixels (64 bytes) to sixteen 3-byte ones (48 bytes) a step.
MIRASOKU_TARGET_SSSE3 void PackRowSsse3(const uint8_t* s, uint8_t* d, int n) {
    int x = 0;
    // A step runs only when sixteen whole pixels remain, so the 64-byte load and the 48-byte store
    // stay inside the row.
    for (; x + 16 <= n; x += 16, s += 64, d += 48) {
        __m128i px[4];
        for (int i = 0; i < 4; ++i) px[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
        StoreSixteenBgr(px, d);
    }
    // Both pointers have moved with the loop, so they already stand at the first of the 0 to 15
    // pixels left.
    PackRowPlain(s, d, n - x);
}
#endif

// ---- reversing a row ----

MIRASOKU_LOOP void SwapPixelsPlain(uint8_t* a, uint8_t* b) {
    // a: the first pixel of a stretch, b: its last; the stretch reversed.
    for (; a < b; a += 3, b -= 3) {
        // The left pixel is saved before it is overwritten. Whole pixels change places, while the
        // three bytes inside each keep their order.
        const uint8_t p0 = a[0], p1 = a[1], p2 = a[2];
        a[0] = b[0], a[1] = b[1], a[2] = b[2];
        b[0] = p0, b[1] = p1, b[2] = p2;
    }
}

#if MIRASOKU_X86_KERNELS
// Shuffle masks that reverse the order of sixteen 3-byte pixels held in three
// registers: bytes[k][r] picks the bytes of output register k that come from
// input register r (the others are cleared).
struct ReverseMasks {
    // Pick reads these with an aligned load, which faults on a misaligned address. Each mask is 16
    // bytes, so aligning the first aligns all nine.
    alignas(16) int8_t bytes[3][3][16];
};
constexpr ReverseMasks MakeReverseMasks() {
    ReverseMasks m{};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 16; ++j) {
                // Output pixel out / 3 comes from input pixel 15 - out / 3, with the same colour
                // byte out % 3. For k = 0, j = 0 that is input byte 45: register 2, byte 13.
                const int out = 16 * k + j, in = 3 * (15 - out / 3) + out % 3;
                // A mask byte with its top bit set makes the shuffle write 0. Each output byte has
                // its source in just one of the three registers, so the picks can be joined with
                // OR.
                m.bytes[k][r][j] = in / 16 == r ? static_cast<int8_t>(in % 16) : int8_t{-128};
            }
        }
    }
    return m;
}
// Worked out at compile time, so the masks need no set-up before the first row.
constexpr ReverseMasks kReverse = MakeReverseMasks();

MIRASOKU_TARGET_SSSE3 inline __m128i Pick(__m128i in, int k, int r) {
    return _mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kReverse.bytes[k][r])));
}

// Sixteen pixels (48 bytes) at p read, in reverse order. The first output
// register takes bytes 30 to 47, the second 15 to 32, the last 0 to 17.
MIRASOKU_TARGET_SSSE3 inline void LoadReversed(const uint8_t* p, __m128i out[3]) {
    const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    // Bytes 30 to 47 lie in in1 and in2 only, so a pick from in0 would be all zeros and is left
    // out; out[2] likewise does without in2.
    out[0] = _mm_or_si128(Pick(in1, 0, 1), Pick(in2, 0, 2));
    out[1] = _mm_or_si128(_mm_or_si128(Pick(in0, 1, 0), Pick(in1, 1, 1)), Pick(in2, 1, 2));
    out[2] = _mm_or_si128(Pick(in0, 2, 0), Pick(in1, 2, 1));
}

// Unaligned stores, since a step can begin at any multiple of 3 bytes in the row.
MIRASOKU_TARGET_SSSE3 inline void Store48(uint8_t* p, const __m128i v[3]) {
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * int64_t{k}), v[k]);
}

// Sixteen pixels from each end a step, each group reversed and put at the
// other end; what is left in the middle, pixel by pixel.
MIRASOKU_TARGET_SSSE3 void ReverseRowSsse3(uint8_t* row, size_t n) {
    uint8_t* a = row;
    uint8_t* b = row + n * 3;  // one past the stretch still to reverse
    // 96 bytes are two groups of sixteen pixels, the least at which the left and right groups do
    // not overlap. A row of 40 pixels takes one step and leaves 24 bytes, 8 pixels, for the plain
    // swap.
    for (; b - a >= 96; a += 48, b -= 48) {
        __m128i left[3], right[3];
        LoadReversed(a, left);
        // Both groups are read before either is stored, because each store overwrites the place
        // the other group came from.
        LoadReversed(b - 48, right);
        Store48(a, right);
        Store48(b - 48, left);
    }
    // Fewer than two pixels need no swap: a lone middle pixel is its own mirror. b is one past the
    // end, while SwapPixelsPlain wants the last pixel, hence b - 3.
    if (b - a >= 6) SwapPixelsPlain(a, b - 3);
}
#endif

// The second pointer is the start of the last pixel, not the end of the row; with one pixel both
// pointers meet and nothing is swapped.
MIRASOKU_LOOP void ReverseRowPlain(uint8_t* row, size_t n) { SwapPixelsPlain(row, row + (n - 1) * 3); }

// ---- 4:2:0 planes to blue, green, red ----

int Sat16(int v) { return std::clamp(v, -32768, 32767); }
// The rounded multiply of the mulhrs instructions, with k as a fraction of 32768. For a = 12800
// and k = 16384 it gives 6400. Inputs within 16 bits keep the product within int.
int MulHigh(int a, int k) { return (a * k + 16384) >> 15; }
// Takes off the 6 fraction bits the sums carry, rounding by adding 32, half of 64: 6400 becomes
// 100. Sums below the range end as 0 and those above it as 255, as the unsigned pack does in the
// vector versions.
uint8_t ToByte(int v) { return static_cast<uint8_t>(std::clamp(Sat16(v + 32) >> 6, 0, 255)); }

// n pixels of one row: luma y, chroma u and v of the row's blocks.
MIRASOKU_LOOP void YuvRowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n,
                               const YuvMatrix& m) {
    for (int x = 0; x < n; ++x, d += 3) {
        // The factor 128 uses up the 16-bit range for precision. With an offset of 0 and kY =
        // 16384, luma 100 becomes 12800, then 6400, which is 100 with 6 fraction bits.
        const int luma = MulHigh((y[x] - m.yOffset) * 128, m.kY);
        // Two neighbouring pixels share a chroma sample, so an odd n reads (n + 1) / 2 of them.
        // Centred on 128 and scaled by 256, a sample spans -32768 to 32512 and just fits 16 bits.
        const int cb = (u[x / 2] - 128) * 256, cr = (v[x / 2] - 128) * 256;
        d[2] = ToByte(Sat16(luma + MulHigh(cr, m.kRV)));
        // Each subtraction saturates by itself, blue-difference term first, in the order of the
        // vector code; a single clamp at the end could give other values at the extremes.
        d[1] = ToByte(Sat16(Sat16(luma - MulHigh(cb, m.kGU)) - MulHigh(cr, m.kGV)));
        d[0] = ToByte(Sat16(luma + MulHigh(cb, m.kBU)));
    }
}

#if MIRASOKU_X86_KERNELS
// Blue, green and red of sixteen pixels, one register each, as 48 bytes.
MIRASOKU_TARGET_SSSE3 inline void StoreChannels(__m128i blue, __m128i green, __m128i red, uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    // Weaves the channels in two rounds: first blue with green and red with zero, byte by byte,
    // then those pairs, giving blue, green, red, 0 for each pixel. StoreSixteenBgr drops the
    // fourth byte, as it does for PackRowSsse3.
    const __m128i bgLo = _mm_unpacklo_epi8(blue, green), bgHi = _mm_unpackhi_epi8(blue, green);
    const __m128i r0Lo = _mm_unpacklo_epi8(red, zero), r0Hi = _mm_unpackhi_epi8(red, zero);
    const __m128i px[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo),
                           _mm_unpacklo_epi16(bgHi, r0Hi), _mm_unpackhi_epi16(bgHi, r0Hi)};
    StoreSixteenBgr(px, d);
}

// Sixteen pixels a step: the chroma terms are worked out once per block and
// doubled, the three channels packed to bytes and woven into 48 bytes of
// blue, green, red.
MIRASOKU_TARGET_SSSE3 void YuvRowSsse3(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n,
                                       const YuvMatrix& m) {
    const __m128i zero = _mm_setzero_si128();
    // The factors go into signed 16-bit lanes, so each has to fit that range.
    const __m128i yOffset = _mm_set1_epi16(m.yOffset), chromaMid = _mm_set1_epi16(128);
    const __m128i kY = _mm_set1_epi16(m.kY), kRV = _mm_set1_epi16(m.kRV), kGU = _mm_set1_epi16(m.kGU);
    const __m128i kGV = _mm_set1_epi16(m.kGV), kBU = _mm_set1_epi16(m.kBU), half = _mm_set1_epi16(32);
    int x = 0;
    for (; x + 16 <= n; x += 16, d += 48) {
        const __m128i luma8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        // Luma is widened to 16 bits by weaving in zeros; the shift by 7 is the plain version's
        // multiplication by 128.
        const __m128i lumaLo = _mm_mulhrs_epi16(
            _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(luma8, zero), yOffset), 7), kY);
        const __m128i lumaHi = _mm_mulhrs_epi16(
            _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(luma8, zero), yOffset), 7), kY);
        // Sixteen pixels need eight chroma samples, so only 8 bytes are loaded, which keeps the
        // read inside a row of chroma. The shift by 8 is the plain version's factor of 256.
        const __m128i cb = _mm_slli_epi16(
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero),
                          chromaMid),
            8);
        const __m128i cr = _mm_slli_epi16(
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero),
                          chromaMid),
            8);
        // Multiplying before the doubling needs one multiply per term for all sixteen pixels.
        const __m128i rv = _mm_mulhrs_epi16(cr, kRV), gu = _mm_mulhrs_epi16(cb, kGU);
        const __m128i gv = _mm_mulhrs_epi16(cr, kGV), bu = _mm_mulhrs_epi16(cb, kBU);
        // Each block's terms, doubled for its two pixels of this row.
        const __m128i rvLo = _mm_unpacklo_epi16(rv, rv), rvHi = _mm_unpackhi_epi16(rv, rv);
        // The low half of the terms, samples 0 to 3, serves pixels 0 to 7, and the high half
        // serves pixels 8 to 15, matching lumaLo and lumaHi.
        const __m128i guLo = _mm_unpacklo_epi16(gu, gu), guHi = _mm_unpackhi_epi16(gu, gu);
        const __m128i gvLo = _mm_unpacklo_epi16(gv, gv), gvHi = _mm_unpackhi_epi16(gv, gv);
        const __m128i buLo = _mm_unpacklo_epi16(bu, bu), buHi = _mm_unpackhi_epi16(bu, bu);
        // The arithmetic shift keeps the sign, so that the unsigned pack can clamp both ends: a
        // sum of -100 gives -2 and then 0, a sum of 20000 gives 313 and then 255.
        const __m128i red = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaLo, rvLo), half), 6),
                                             _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaHi, rvHi), half), 6));
        // The subtractions keep the order of YuvRowPlain, since saturating steps cannot be freely
        // reordered.
        const __m128i green = _mm_packus_epi16(
            _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(_mm_subs_epi16(lumaLo, guLo), gvLo), half), 6),
            _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(_mm_subs_epi16(lumaHi, guHi), gvHi), half), 6));
        const __m128i blue = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaLo, buLo), half), 6),
                                              _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(lumaHi, buHi), half), 6));
        StoreChannels(blue, green, red, d);
    }
    // d has moved with the loop but the planes have not, hence the offsets. x is a multiple of 16
    // here, so the rest begins on a fresh chroma sample and its pixel pairs stay aligned.
    YuvRowPlain(y + x, u + x / 2, v + x / 2, d, n - x, m);
}

// Thirty-two pixels a step, the same steps as YuvRowSsse3 on twice the lanes:
// each 128-bit half holds pixels 16 apart, whose chroma the widening load
// puts in the same half.
MIRASOKU_TARGET_AVX2 void YuvRowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n,
                                     const YuvMatrix& m) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i yOffset = _mm256_set1_epi16(m.yOffset), chromaMid = _mm256_set1_epi16(128);
    const __m256i kY = _mm256_set1_epi16(m.kY), kRV = _mm256_set1_epi16(m.kRV), kGU = _mm256_set1_epi16(m.kGU);
    const __m256i kGV = _mm256_set1_epi16(m.kGV), kBU = _mm256_set1_epi16(m.kBU), half = _mm256_set1_epi16(32);
    int x = 0;
    for (; x + 32 <= n; x += 32, d += 96) {
        const __m256i luma8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        // The 256-bit unpack works inside each half, so lumaLo holds pixels 0 to 7 and 16 to 23,
        // and lumaHi holds 8 to 15 and 24 to 31.
        const __m256i lumaLo = _mm256_mulhrs_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(luma8, zero), yOffset), 7), kY);
        const __m256i lumaHi = _mm256_mulhrs_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(luma8, zero), yOffset), 7), kY);
        // Samples 0 to 7 land in the lower half and 8 to 15 in the upper. Doubling the low part of
        // each half then gives the terms for pixels 0 to 7 and 16 to 23, the same pixels as
        // lumaLo.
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
        // The pack also works per half and so undoes the split of the unpack: pixels 0 to 15 end
        // up in the lower half and 16 to 31 in the upper, with no permute needed.
        const __m256i red = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaLo, rvLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaHi, rvHi), half), 6));
        const __m256i green = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_subs_epi16(_mm256_subs_epi16(lumaLo, guLo), gvLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_subs_epi16(_mm256_subs_epi16(lumaHi, guHi), gvHi), half), 6));
        const __m256i blue = _mm256_packus_epi16(
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaLo, buLo), half), 6),
            _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(lumaHi, buHi), half), 6));
        // Each half is a complete group of sixteen pixels in order, so the 128-bit store routine
        // serves here as well.
        StoreChannels(_mm256_castsi256_si128(blue), _mm256_castsi256_si128(green), _mm256_castsi256_si128(red), d);
        StoreChannels(_mm256_extracti128_si256(blue, 1), _mm256_extracti128_si256(green, 1),
                      _mm256_extracti128_si256(red, 1), d + 48);
    }
    // Up to 31 pixels are left; the narrower version takes sixteen of them in one step if it can,
    // and the plain loop ends the row.
    YuvRowSsse3(y + x, u + x / 2, v + x / 2, d, n - x, m);
}

// Sixty-four pixels a step, the same steps on four times the lanes: each
// 128-bit quarter holds pixels 16 apart, as in YuvRowAvx2.
MIRASOKU_TARGET_AVX512 void YuvRowAvx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int n,
                                         const YuvMatrix& m) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i yOffset = _mm512_set1_epi16(m.yOffset), chromaMid = _mm512_set1_epi16(128);
    const __m512i kY = _mm512_set1_epi16(m.kY), kRV = _mm512_set1_epi16(m.kRV), kGU = _mm512_set1_epi16(m.kGU);
    const __m512i kGV = _mm512_set1_epi16(m.kGV), kBU = _mm512_set1_epi16(m.kBU), half = _mm512_set1_epi16(32);
    int x = 0;
    for (; x + 64 <= n; x += 64, d += 192) {
        const __m512i luma8 = _mm512_loadu_si512(y + x);
        // lumaLo holds the first eight pixels of each group of sixteen, that is those from 0, 16,
        // 32 and 48 on; lumaHi holds the other eight.
        const __m512i lumaLo = _mm512_mulhrs_epi16(
            _mm512_slli_epi16(_mm512_sub_epi16(_mm512_unpacklo_epi8(luma8, zero), yOffset), 7), kY);
        const __m512i lumaHi = _mm512_mulhrs_epi16(
            _mm512_slli_epi16(_mm512_sub_epi16(_mm512_unpackhi_epi8(luma8, zero), yOffset), 7), kY);
        // Thirty-two samples for 64 pixels, eight to each quarter, so that each quarter has the
        // chroma of its own sixteen pixels.
        const __m512i cb = _mm512_slli_epi16(
            _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2))),
                             chromaMid),
            8);
        const __m512i cr = _mm512_slli_epi16(
            _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2))),
                             chromaMid),
            8);
        const __m512i rv = _mm512_mulhrs_epi16(cr, kRV), gu = _mm512_mulhrs_epi16(cb, kGU);
        const __m512i gv = _mm512_mulhrs_epi16(cr, kGV), bu = _mm512_mulhrs_epi16(cb, kBU);
        const __m512i rvLo = _mm512_unpacklo_epi16(rv, rv), rvHi = _mm512_unpackhi_epi16(rv, rv);
        const __m512i guLo = _mm512_unpacklo_epi16(gu, gu), guHi = _mm512_unpackhi_epi16(gu, gu);
        const __m512i gvLo = _mm512_unpacklo_epi16(gv, gv), gvHi = _mm512_unpackhi_epi16(gv, gv);
        const __m512i buLo = _mm512_unpacklo_epi16(bu, bu), buHi = _mm512_unpackhi_epi16(bu, bu);
        const __m512i red = _mm512_packus_epi16(
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_adds_epi16(lumaLo, rvLo), half), 6),
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_adds_epi16(lumaHi, rvHi), half), 6));
        const __m512i green = _mm512_packus_epi16(
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_subs_epi16(_mm512_subs_epi16(lumaLo, guLo), gvLo), half), 6),
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_subs_epi16(_mm512_subs_epi16(lumaHi, guHi), gvHi), half), 6));
        const __m512i blue = _mm512_packus_epi16(
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_adds_epi16(lumaLo, buLo), half), 6),
            _mm512_srai_epi16(_mm512_adds_epi16(_mm512_adds_epi16(lumaHi, buHi), half), 6));
        // The masked extracts: the plain ones start from an undefined register
        // that GCC 12 warns of.
        StoreChannels(_mm512_maskz_extracti32x4_epi32(0xF, blue, 0), _mm512_maskz_extracti32x4_epi32(0xF, green, 0),
                      _mm512_maskz_extracti32x4_epi32(0xF, red, 0), d);
        // Quarter 1 holds pixels 16 to 31, which start 48 bytes into the output; the next two
        // follow at 96 and 144.
        StoreChannels(_mm512_maskz_extracti32x4_epi32(0xF, blue, 1), _mm512_maskz_extracti32x4_epi32(0xF, green, 1),
                      _mm512_maskz_extracti32x4_epi32(0xF, red, 1), d + 48);
        StoreChannels(_mm512_maskz_extracti32x4_epi32(0xF, blue, 2), _mm512_maskz_extracti32x4_epi32(0xF, green, 2),
                      _mm512_maskz_extracti32x4_epi32(0xF, red, 2), d + 96);
        StoreChannels(_mm512_maskz_extracti32x4_epi32(0xF, blue, 3), _mm512_maskz_extracti32x4_epi32(0xF, green, 3),
                      _mm512_maskz_extracti32x4_epi32(0xF, red, 3), d + 144);
    }
    // The rest passes down through the narrower versions: a row of 118 pixels is done as 64, 32,
    // 16 and then 6 in the plain loop.
    YuvRowAvx2(y + x, u + x / 2, v + x / 2, d, n - x, m);
}
#endif

}  // namespace

// Returns the routines for one instruction set. The vector versions do not check the processor
// themselves, so isa must be a set it supports.
template <>
const CaptureKernels& KernelsFor<CaptureKernels>(Isa isa) {
    // A function-local static: the tables are built on the first call, once even with several
    // threads, and the returned reference stays valid until the program ends.
    static const auto tables = MakeKernelTables<CaptureKernels>([](CaptureKernels& k, Isa set) {
        // The plain versions go in first, so each pointer is set even where no vector version
        // applies.
        k.packRow = LoopBuilds<PackRowPlain>::Plain;
        k.reverseRow = LoopBuilds<ReverseRowPlain>::Plain;
        k.yuvRow = LoopBuilds<YuvRowPlain>::Plain;
#if MIRASOKU_X86_KERNELS
        // The comparisons need the Isa values to be ordered from narrow to wide. Later assignments
        // replace earlier ones, so the widest version allowed wins.
        if (set >= Isa::Ssse3) {
            k.packRow = PackRowSsse3;
            k.reverseRow = ReverseRowSsse3;
            k.yuvRow = YuvRowSsse3;
        }
        // Only yuvRow has wider versions; packRow and reverseRow stay with SSSE3 on the wider
        // sets.
        if (set >= Isa::Avx2) k.yuvRow = YuvRowAvx2;
        if (set >= Isa::Avx512) k.yuvRow = YuvRowAvx512;
#else
        (void)set;
#endif
    });
    return tables[static_cast<size_t>(isa)];
}
