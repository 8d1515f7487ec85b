#include "overlay/OverlayKernels.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/KernelBuilds.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayRows.h"

#if MIRASOKU_X86_KERNELS
#include <immintrin.h>
#endif

namespace overlay_rows {

namespace {

// Source byte offsets of the canvas pixels x = lo .. hi - 1 of row y, all of
// which read inside the zoomed picture.
MIRASOKU_LOOP void SourceOffsetsPlain(const Turn& t, const ZoomedView& z, int y, int lo, int hi, int32_t* off) {
    const double c = t.c, s = t.s, dy = y - t.centre;
    const double dys = dy * s, dyc = dy * c, cw = t.cw, ch = t.ch;
    for (int x = lo; x < hi; ++x) {
        const double dx = x - t.centre;
        const int sx = static_cast<int>((dx * c - dys) + cw);
        const int sy = static_cast<int>((dx * s + dyc) + ch);
        off[x] = z.rows[sy] + z.cols[sx];
    }
}

// One canvas pixel from its source pixel p, by the key: blue, green and red
// are XORed with `invert` (0 or 0xFF) first, so that the key looks at the
// inverted colours. Black: copied, transparent when no colour is above the
// threshold (the colour stays, as it always has). White, the mirror: all four
// bytes 0 when no colour is below 255 minus the threshold, else opaque. None:
// opaque. Alpha: the source is premultiplied and inverted already
// (PictureForLook), and its four bytes are copied as they are.
template <int Key>
MIRASOKU_LOOP void KeyPixel(const uint8_t* p, uint8_t invert, uint8_t* d) {
    if constexpr (Key == OverlayKeyAlpha) {
        d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = p[3];
        return;
    }
    const uint8_t b = p[0] ^ invert, g = p[1] ^ invert, r = p[2] ^ invert;
    if constexpr (Key == OverlayKeyBlack) {
        d[0] = b, d[1] = g, d[2] = r;
        d[3] = (b > kKeyThreshold || g > kKeyThreshold || r > kKeyThreshold) ? 255 : 0;
    } else if constexpr (Key == OverlayKeyWhite) {
        constexpr int light = 255 - kKeyThreshold;
        const bool keyed = b >= light && g >= light && r >= light;
        d[0] = keyed ? 0 : b, d[1] = keyed ? 0 : g, d[2] = keyed ? 0 : r;
        d[3] = keyed ? 0 : 255;
    } else if constexpr (Key == OverlayKeyNone) {
        d[0] = b, d[1] = g, d[2] = r, d[3] = 255;
    }
}

// Canvas pixels x = lo .. hi - 1 from their source offsets, keyed.
template <int Key>
MIRASOKU_LOOP void KeyGatherPlain(const uint8_t* base, const int32_t* off, uint8_t* dst, int lo, int hi,
                                  uint32_t invert) {
    const auto inv = static_cast<uint8_t>(invert);
    for (int x = lo; x < hi; ++x) KeyPixel<Key>(base + off[x], inv, dst + 4 * int64_t{x});
}

#if MIRASOKU_X86_KERNELS
// Eight pixels per step: the formula on four doubles at a time, then the row
// and column offsets gathered from the tables.
MIRASOKU_TARGET_AVX2
void SourceOffsetsAvx2(const Turn& t, const ZoomedView& z, int y, int lo, int hi, int32_t* off) {
    const double c = t.c, s = t.s, dy = y - t.centre;
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
    const __m256d dys = _mm256_set1_pd(dy * s), dyc = _mm256_set1_pd(dy * c);
    const __m256d cw = _mm256_set1_pd(t.cw), ch = _mm256_set1_pd(t.ch);
    const __m256d step = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0), four = _mm256_set1_pd(4.0);
    const int* rows = z.rows;
    const int* cols = z.cols;
    int x = lo;
    for (; x + 8 <= hi; x += 8) {
        const __m256d dx0 = _mm256_add_pd(_mm256_set1_pd(x - t.centre), step);
        const __m256d dx1 = _mm256_add_pd(dx0, four);
        const __m128i sx0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(dx0, vc), dys), cw));
        const __m128i sx1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(dx1, vc), dys), cw));
        const __m128i sy0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx0, vs), dyc), ch));
        const __m128i sy1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx1, vs), dyc), ch));
        const __m256i sx = _mm256_set_m128i(sx1, sx0), sy = _mm256_set_m128i(sy1, sy0);
        const __m256i o = _mm256_add_epi32(_mm256_i32gather_epi32(rows, sy, 4), _mm256_i32gather_epi32(cols, sx, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(off + x), o);
    }
    SourceOffsetsPlain(t, z, y, x, hi, off);
}

// The word the vector keys XOR each pixel's colour with: the inversion, and
// for the white key the colour bytes flipped as well, so that one step gives
// the light test's inverse of the colour (see KeyEightAvx2).
template <int Key>
constexpr int KeyInvert(uint32_t invert) {
    return static_cast<int>(Key == OverlayKeyWhite ? invert ^ 0x00FFFFFFu : invert);
}

// KeyPixel on eight source words (blue, green, red, fourth byte). A pixel is
// dark when every colour minus the threshold, saturated at 0, is zero; light
// when its inverse is dark. `invert` is KeyInvert's word.
template <int Key>
MIRASOKU_TARGET_AVX2 inline __m256i KeyEightAvx2(__m256i word, __m256i invert) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i threshold = _mm256_set1_epi8(kKeyThreshold);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i px = _mm256_xor_si256(_mm256_and_si256(word, colour), invert);
    if constexpr (Key == OverlayKeyBlack) {
        const __m256i dark = _mm256_cmpeq_epi32(_mm256_subs_epu8(px, threshold), zero);
        return _mm256_or_si256(px, _mm256_andnot_si256(dark, opaque));
    } else if constexpr (Key == OverlayKeyWhite) {
        // px holds the colour's inverse here; inverted again with the fourth
        // byte set, it is the opaque pixel.
        const __m256i light = _mm256_cmpeq_epi32(_mm256_subs_epu8(px, threshold), zero);
        return _mm256_andnot_si256(light, _mm256_xor_si256(px, _mm256_set1_epi32(-1)));
    } else if constexpr (Key == OverlayKeyNone) {
        return _mm256_or_si256(px, opaque);
    } else {
        return word;
    }
}

// Eight pixels per step, each read as one 4-byte word; images carry slack
// after their storage, so the last pixel's word stays inside.
template <int Key>
MIRASOKU_TARGET_AVX2 void KeyGatherAvx2(const uint8_t* base, const int32_t* off, uint8_t* dst, int lo, int hi,
                                        uint32_t invert) {
    const __m256i inv = _mm256_set1_epi32(KeyInvert<Key>(invert));
    const int* src = reinterpret_cast<const int*>(base);
    int x = lo;
    for (; x + 8 <= hi; x += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * int64_t{x}),
                            KeyEightAvx2<Key>(_mm256_i32gather_epi32(src, o, 1), inv));
    }
    KeyGatherPlain<Key>(base, off, dst, x, hi, invert);
}

// Two halves as one register. The AVX-512 steps here take the masked forms of
// the intrinsics, whose plain forms start from an undefined register that
// GCC 12 warns of.
MIRASOKU_TARGET_AVX512 inline __m512i Join(__m256i lo, __m256i hi) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = _mm512_mask_inserti64x4(zero, 0xFF, zero, lo, 0);
    return _mm512_mask_inserti64x4(low, 0xFF, low, hi, 1);
}

// Eight doubles truncated toward zero.
MIRASOKU_TARGET_AVX512 inline __m256i Truncate(__m512d v) { return _mm512_maskz_cvttpd_epi32(0xFF, v); }

// Sixteen pixels per step, as SourceOffsetsAvx2 on twice the lanes.
MIRASOKU_TARGET_AVX512
void SourceOffsetsAvx512(const Turn& t, const ZoomedView& z, int y, int lo, int hi, int32_t* off) {
    const double c = t.c, s = t.s, dy = y - t.centre;
    const __m512d vc = _mm512_set1_pd(c), vs = _mm512_set1_pd(s);
    const __m512d dys = _mm512_set1_pd(dy * s), dyc = _mm512_set1_pd(dy * c);
    const __m512d cw = _mm512_set1_pd(t.cw), ch = _mm512_set1_pd(t.ch);
    const __m512d step = _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0), eight = _mm512_set1_pd(8.0);
    const __m512i none = _mm512_setzero_si512();
    int x = lo;
    for (; x + 16 <= hi; x += 16) {
        const __m512d dx0 = _mm512_add_pd(_mm512_set1_pd(x - t.centre), step);
        const __m512d dx1 = _mm512_add_pd(dx0, eight);
        const __m256i sx0 = Truncate(_mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(dx0, vc), dys), cw));
        const __m256i sx1 = Truncate(_mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(dx1, vc), dys), cw));
        const __m256i sy0 = Truncate(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx0, vs), dyc), ch));
        const __m256i sy1 = Truncate(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx1, vs), dyc), ch));
        const __m512i sx = Join(sx0, sx1);
        const __m512i sy = Join(sy0, sy1);
        const __m512i o = _mm512_add_epi32(_mm512_mask_i32gather_epi32(none, 0xFFFF, sy, z.rows, 4),
                                           _mm512_mask_i32gather_epi32(none, 0xFFFF, sx, z.cols, 4));
        _mm512_storeu_si512(off + x, o);
    }
    SourceOffsetsPlain(t, z, y, x, hi, off);
}

// KeyEightAvx2 on sixteen source words, `invert` as there.
template <int Key>
MIRASOKU_TARGET_AVX512 inline __m512i KeySixteenAvx512(__m512i word, __m512i invert) {
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i threshold = _mm512_set1_epi8(kKeyThreshold);
    const __m512i px = _mm512_xor_si512(_mm512_and_si512(word, colour), invert);
    if constexpr (Key == OverlayKeyBlack) {
        const __mmask16 bright = _mm512_test_epi32_mask(_mm512_subs_epu8(px, threshold), colour);
        return _mm512_mask_or_epi32(px, bright, px, opaque);
    } else if constexpr (Key == OverlayKeyWhite) {
        const __mmask16 kept = _mm512_test_epi32_mask(_mm512_subs_epu8(px, threshold), colour);
        return _mm512_maskz_xor_epi32(kept, px, _mm512_set1_epi32(-1));
    } else if constexpr (Key == OverlayKeyNone) {
        return _mm512_or_si512(px, opaque);
    } else {
        return word;
    }
}

// Sixteen pixels per step, as KeyGatherAvx2 on twice the lanes.
template <int Key>
MIRASOKU_TARGET_AVX512 void KeyGatherAvx512(const uint8_t* base, const int32_t* off, uint8_t* dst, int lo, int hi,
                                            uint32_t invert) {
    const __m512i inv = _mm512_set1_epi32(KeyInvert<Key>(invert));
    const __m512i none = _mm512_setzero_si512();
    int x = lo;
    for (; x + 16 <= hi; x += 16) {
        const __m512i o = _mm512_loadu_si512(off + x);
        _mm512_storeu_si512(dst + 4 * int64_t{x},
                            KeySixteenAvx512<Key>(_mm512_mask_i32gather_epi32(none, 0xFFFF, o, base, 1), inv));
    }
    KeyGatherPlain<Key>(base, off, dst, x, hi, invert);
}
#endif
template <int Key>
MIRASOKU_LOOP void WarpRowPlain(const Warp& wp, const ZoomedView& z, int y, int lo, int hi, uint8_t* dst,
                                uint32_t invert) {
    const auto inv = static_cast<uint8_t>(invert);
    const Turn& t = wp.t;
    const double c = t.c, s = t.s, dy = y - t.centre;
    const double dys = dy * s, dyc = dy * c, cw = t.cw, ch = t.ch, w = t.w, h = t.h;
    const double m0 = wp.h.m[0], m1 = wp.h.m[1], m2 = wp.h.m[2], m3 = wp.h.m[3], m4 = wp.h.m[4];
    const double m5 = wp.h.m[5], m6 = wp.h.m[6], m7 = wp.h.m[7], m8 = wp.h.m[8];
    for (int x = lo; x < hi; ++x) {
        const double dx = x - t.centre;
        const double px = (dx * c - dys) + cw, py = (dx * s + dyc) + ch;
        const double d = (m6 * px + m7 * py) + m8;
        uint8_t* o = dst + 4 * int64_t{x};
        o[0] = o[1] = o[2] = o[3] = 0;
        if (!(d > 0.0)) continue;
        const double q = 1.0 / d;
        const double u = ((m0 * px + m1 * py) + m2) * q, v = ((m3 * px + m4 * py) + m5) * q;
        if (!(u > -1.0 && u < w && v > -1.0 && v < h)) continue;
        KeyPixel<Key>(z.base + z.rows[static_cast<int>(v)] + z.cols[static_cast<int>(u)], inv, o);
    }
}

#if MIRASOKU_X86_KERNELS
// The warp's constants for one canvas row, four lanes wide.
struct WarpRowConstants {
    __m256d c, s, dys, dyc, cw, ch, w, h, m[9];
};

// Four pixels of the warp: their zoomed column and row, and whether each
// reads the picture (all 32 bits set) or not (0).
struct WarpLanes {
    __m128i sx, sy, inside;
};

// The plain loop's operations in its order, on the four pixels dx.
MIRASOKU_TARGET_AVX2 inline WarpLanes WarpFourAvx2(const WarpRowConstants& k, __m256d dx) {
    const __m256d px = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(dx, k.c), k.dys), k.cw);
    const __m256d py = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, k.s), k.dyc), k.ch);
    const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k.m[6], px), _mm256_mul_pd(k.m[7], py)), k.m[8]);
    const __m256d r = _mm256_div_pd(_mm256_set1_pd(1.0), d);
    const __m256d u = _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k.m[0], px), _mm256_mul_pd(k.m[1], py)), k.m[2]), r);
    const __m256d v = _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k.m[3], px), _mm256_mul_pd(k.m[4], py)), k.m[5]), r);
    const __m256d minusOne = _mm256_set1_pd(-1.0);
    __m256d in = _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GT_OQ);
    in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(u, minusOne, _CMP_GT_OQ), _mm256_cmp_pd(u, k.w, _CMP_LT_OQ)));
    in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(v, minusOne, _CMP_GT_OQ), _mm256_cmp_pd(v, k.h, _CMP_LT_OQ)));
    // Lanes that read nothing convert 0, never a value out of range.
    return WarpLanes{_mm256_cvttpd_epi32(_mm256_and_pd(in, u)), _mm256_cvttpd_epi32(_mm256_and_pd(in, v)),
                     _mm256_cvttpd_epi32(_mm256_and_pd(in, minusOne))};
}

// A warp row's source offsets, column x at [x - lo]: a scratch row of the
// calling thread, n entries or more.
int32_t* WarpOffsets(int n) {
    thread_local std::vector<int32_t> offsets;
    if (offsets.size() < static_cast<size_t>(n)) offsets.resize(static_cast<size_t>(n));
    return offsets.data();
}

// Eight pixels per step; the row and column offsets and then the pixels are
// gathered only where a pixel reads the picture, every other lane staying 0.
template <int Key>
MIRASOKU_TARGET_AVX2 void WarpRowAvx2(const Warp& wp, const ZoomedView& z, int y, int lo, int hi, uint8_t* dst,
                                      uint32_t invert) {
    const Turn& t = wp.t;
    const double dy = y - t.centre;
    WarpRowConstants k;
    k.c = _mm256_set1_pd(t.c), k.s = _mm256_set1_pd(t.s);
    k.dys = _mm256_set1_pd(dy * t.s), k.dyc = _mm256_set1_pd(dy * t.c);
    k.cw = _mm256_set1_pd(t.cw), k.ch = _mm256_set1_pd(t.ch);
    k.w = _mm256_set1_pd(t.w), k.h = _mm256_set1_pd(t.h);
    for (int i = 0; i < 9; ++i) k.m[i] = _mm256_set1_pd(wp.h.m[i]);
    const __m256d step = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0), four = _mm256_set1_pd(4.0);
    const __m256i none = _mm256_setzero_si256(), outside = _mm256_set1_epi32(-1);
    // First the row's source offsets (-1 where a pixel reads nothing), then
    // the pixels: the gathers from the picture then run one after another
    // without waiting on the arithmetic.
    const int end = lo + (hi - lo) / 8 * 8;
    int32_t* off = WarpOffsets(end - lo);
    for (int x = lo; x < end; x += 8) {
        const __m256d dx0 = _mm256_add_pd(_mm256_set1_pd(x - t.centre), step);
        const WarpLanes a = WarpFourAvx2(k, dx0), b = WarpFourAvx2(k, _mm256_add_pd(dx0, four));
        const __m256i inside = _mm256_set_m128i(b.inside, a.inside);
        const __m256i sx = _mm256_set_m128i(b.sx, a.sx), sy = _mm256_set_m128i(b.sy, a.sy);
        const __m256i o = _mm256_add_epi32(_mm256_mask_i32gather_epi32(none, z.rows, sy, inside, 4),
                                           _mm256_mask_i32gather_epi32(none, z.cols, sx, inside, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(off + (x - lo)),
                            _mm256_or_si256(o, _mm256_andnot_si256(inside, outside)));
    }
    // Pixels that read nothing stay all 0 whatever the key.
    const __m256i inv = _mm256_set1_epi32(KeyInvert<Key>(invert));
    const int* src = reinterpret_cast<const int*>(z.base);
    for (int x = lo; x < end; x += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(off + (x - lo)));
        const __m256i inside = _mm256_cmpgt_epi32(o, outside);
        const __m256i px = KeyEightAvx2<Key>(_mm256_mask_i32gather_epi32(none, src, o, inside, 1), inv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * int64_t{x}), _mm256_and_si256(inside, px));
    }
    WarpRowPlain<Key>(wp, z, y, end, hi, dst, invert);
}

// The warp's four-lane steps on eight lanes, each lane's reading decided by a
// mask bit: sixteen pixels per step.
MIRASOKU_TARGET_AVX512 inline __mmask8 WarpEightAvx512(const __m512d k[], __m512d dx, __m256i& sx, __m256i& sy) {
    enum { C, S, Dys, Dyc, Cw, Ch, W, H, M };
    const __m512d px = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(dx, k[C]), k[Dys]), k[Cw]);
    const __m512d py = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, k[S]), k[Dyc]), k[Ch]);
    const __m512d d = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k[M + 6], px), _mm512_mul_pd(k[M + 7], py)), k[M + 8]);
    const __m512d r = _mm512_div_pd(_mm512_set1_pd(1.0), d);
    const __m512d u = _mm512_mul_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k[M + 0], px), _mm512_mul_pd(k[M + 1], py)), k[M + 2]), r);
    const __m512d v = _mm512_mul_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k[M + 3], px), _mm512_mul_pd(k[M + 4], py)), k[M + 5]), r);
    const __m512d minusOne = _mm512_set1_pd(-1.0);
    __mmask8 in = _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_GT_OQ);
    in &= _mm512_cmp_pd_mask(u, minusOne, _CMP_GT_OQ) & _mm512_cmp_pd_mask(u, k[W], _CMP_LT_OQ);
    in &= _mm512_cmp_pd_mask(v, minusOne, _CMP_GT_OQ) & _mm512_cmp_pd_mask(v, k[H], _CMP_LT_OQ);
    sx = _mm512_maskz_cvttpd_epi32(in, u);
    sy = _mm512_maskz_cvttpd_epi32(in, v);
    return in;
}

template <int Key>
MIRASOKU_TARGET_AVX512 void WarpRowAvx512(const Warp& wp, const ZoomedView& z, int y, int lo, int hi, uint8_t* dst,
                                          uint32_t invert) {
    const Turn& t = wp.t;
    const double dy = y - t.centre;
    const __m512d k[17] = {_mm512_set1_pd(t.c),       _mm512_set1_pd(t.s),       _mm512_set1_pd(dy * t.s),
                           _mm512_set1_pd(dy * t.c),  _mm512_set1_pd(t.cw),      _mm512_set1_pd(t.ch),
                           _mm512_set1_pd(t.w),       _mm512_set1_pd(t.h),       _mm512_set1_pd(wp.h.m[0]),
                           _mm512_set1_pd(wp.h.m[1]), _mm512_set1_pd(wp.h.m[2]), _mm512_set1_pd(wp.h.m[3]),
                           _mm512_set1_pd(wp.h.m[4]), _mm512_set1_pd(wp.h.m[5]), _mm512_set1_pd(wp.h.m[6]),
                           _mm512_set1_pd(wp.h.m[7]), _mm512_set1_pd(wp.h.m[8])};
    const __m512d step = _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0), eight = _mm512_set1_pd(8.0);
    const __m512i none = _mm512_setzero_si512(), outside = _mm512_set1_epi32(-1);
    // Offsets first, then pixels, as in WarpRowAvx2.
    const int end = lo + (hi - lo) / 16 * 16;
    int32_t* off = WarpOffsets(end - lo);
    for (int x = lo; x < end; x += 16) {
        const __m512d dx0 = _mm512_add_pd(_mm512_set1_pd(x - t.centre), step);
        __m256i sx0, sy0, sx1, sy1;
        const __mmask8 in0 = WarpEightAvx512(k, dx0, sx0, sy0);
        const __mmask8 in1 = WarpEightAvx512(k, _mm512_add_pd(dx0, eight), sx1, sy1);
        const __mmask16 inside = static_cast<__mmask16>(in0 | (in1 << 8));
        const __m512i sx = Join(sx0, sx1);
        const __m512i sy = Join(sy0, sy1);
        const __m512i o = _mm512_add_epi32(_mm512_mask_i32gather_epi32(none, inside, sy, z.rows, 4),
                                           _mm512_mask_i32gather_epi32(none, inside, sx, z.cols, 4));
        _mm512_storeu_si512(off + (x - lo), _mm512_mask_mov_epi32(outside, inside, o));
    }
    const __m512i inv = _mm512_set1_epi32(KeyInvert<Key>(invert));
    for (int x = lo; x < end; x += 16) {
        const __m512i o = _mm512_loadu_si512(off + (x - lo));
        const __mmask16 inside = _mm512_cmpgt_epi32_mask(o, outside);
        const __m512i px = KeySixteenAvx512<Key>(_mm512_mask_i32gather_epi32(none, inside, o, z.base, 1), inv);
        _mm512_storeu_si512(dst + 4 * int64_t{x}, _mm512_maskz_mov_epi32(inside, px));
    }
    WarpRowPlain<Key>(wp, z, y, end, hi, dst, invert);
}
#endif

}  // namespace

}  // namespace overlay_rows

using namespace overlay_rows;

namespace {

// The keyed kernels of one set, for every key.
template <int... Keys>
void PutKeyedKernels(OverlayKernels& k, Isa set, std::integer_sequence<int, Keys...>) {
    ((k.keyGather[Keys] = LoopBuilds<KeyGatherPlain<Keys>>::Plain), ...);
    ((k.warpRow[Keys] = LoopBuilds<WarpRowPlain<Keys>>::Plain), ...);
#if MIRASOKU_X86_KERNELS
    if (set >= Isa::Avx2) {
        ((k.keyGather[Keys] = KeyGatherAvx2<Keys>), ...);
        ((k.warpRow[Keys] = WarpRowAvx2<Keys>), ...);
    }
    if (set >= Isa::Avx512) {
        ((k.keyGather[Keys] = KeyGatherAvx512<Keys>), ...);
        ((k.warpRow[Keys] = WarpRowAvx512<Keys>), ...);
    }
#else
    (void)set;
#endif
}

}  // namespace

template <>
const OverlayKernels& KernelsFor<OverlayKernels>(Isa isa) {
    static const auto tables = MakeKernelTables<OverlayKernels>([](OverlayKernels& k, Isa set) {
        k.sourceOffsets = LoopBuilds<SourceOffsetsPlain>::Plain;
#if MIRASOKU_X86_KERNELS
        if (set >= Isa::Avx2) k.sourceOffsets = SourceOffsetsAvx2;
        if (set >= Isa::Avx512) k.sourceOffsets = SourceOffsetsAvx512;
#endif
        PutKeyedKernels(k, set, std::make_integer_sequence<int, kOverlayKeys>{});
    });
    return tables[static_cast<size_t>(isa)];
}
