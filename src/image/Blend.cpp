#include "image/Blend.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/KernelBuilds.h"
#include "image/Clip.h"
#include "image/ImageKernels.h"

#if MIRASOKU_X86_KERNELS
#include <immintrin.h>
#endif

using namespace clip;  // the image module's clipping and row helpers

struct BlendTables {
    uint16_t srcTimesAlpha[256];  // v * SCA
    uint16_t destTimesRest[256];  // v * (255 - SCA)
    uint8_t addRounded[256];      // round(v * SCA / 255): what a pixel of alpha 0 adds
};

namespace {

// Rounds n / 255 to the nearest integer for 0 <= n <= 255 * 255. 255 is odd,
// so no quotient lies exactly halfway and adding 127 rounds halves up.
inline unsigned Div255Round(unsigned n) { return (n + 127) / 255; }

void MakeBlendTables(uint8_t sca, BlendTables& t) {
    for (unsigned v = 0; v < 256; ++v) {
        t.srcTimesAlpha[v] = static_cast<uint16_t>(v * sca);
        t.destTimesRest[v] = static_cast<uint16_t>(v * (255u - sca));
        t.addRounded[v] = static_cast<uint8_t>(Div255Round(v * sca));
    }
}

// Premultiplied source over, exact: (s*SCA*255 + d*(65025 - sa*SCA) + 32512) / 65025.
inline uint8_t BlendPremultiplied(unsigned s, unsigned d, unsigned saTimesSca, unsigned sca) {
    const unsigned v = (s * sca * 255u + d * (65025u - saTimesSca) + 32512u) / 65025u;
    return static_cast<uint8_t>(v > 255u ? 255u : v);
}

// Row of a 32-bit source with alpha onto a 24- or 32-bit destination. The common
// alpha values take table paths that equal the general formula: alpha 255 reduces
// it to round((s*SCA + d*(255-SCA)) / 255), alpha 0 to d + round(s*SCA/255).
template <int DestBytes>
MIRASOKU_LOOP void BlendRowPremultiplied(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t) {
    for (int k = 0; k < n; ++k, s += 4, d += DestBytes) {
        const unsigned a = s[3];
        if (a == 255) {
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>(Div255Round(t.srcTimesAlpha[s[c]] + t.destTimesRest[d[c]]));
            if (DestBytes == 4) d[3] = static_cast<uint8_t>(Div255Round(t.srcTimesAlpha[255] + t.destTimesRest[d[3]]));
        } else if (a == 0) {
            for (int c = 0; c < 3; ++c) {
                const unsigned v = d[c] + t.addRounded[s[c]];
                d[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
            }
        } else {
            const unsigned asca = a * sca;
            for (int c = 0; c < 3; ++c) d[c] = BlendPremultiplied(s[c], d[c], asca, sca);
            if (DestBytes == 4) d[3] = BlendPremultiplied(a, d[3], asca, sca);
        }
    }
}

#if MIRASOKU_X86_KERNELS
// Rounds each 16-bit lane x (0 <= x <= 65025) to x / 255: with y = x + 128,
// (y + (y >> 8)) >> 8 equals (x + 127) / 255 over that whole range.
MIRASOKU_TARGET_SSSE3 inline __m128i Div255Epu16(__m128i x) {
    const __m128i y = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
}

// Four pixels at a time where each source alpha is 0 or 255 (the overlay's
// key gives only these); other groups take the scalar path. Same results. On
// 32-bit pixels the fourth byte follows the formula too (the source's alpha
// byte, 0 or 255, takes the place of a colour).
template <int DestBytes>
MIRASOKU_TARGET_SSSE3 void BlendRowPremultipliedSsse3(const uint8_t* s, uint8_t* d, int n, unsigned sca,
                                                      const BlendTables& t) {
    const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i vsca = _mm_set1_epi16(static_cast<short>(sca));
    const __m128i vrest = _mm_set1_epi16(static_cast<short>(255 - sca));
    int k = 0;
    for (; k + 4 <= n; k += 4, s += 16, d += int64_t{4} * DestBytes) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i keyed = _mm_cmpeq_epi32(src, zero);  // keyed out: black with alpha 0
        const int keyedMask = _mm_movemask_epi8(keyed);
        if (keyedMask == 0xFFFF) continue;
        const __m128i alpha = _mm_srli_epi32(src, 24);
        const __m128i is255 = _mm_cmpeq_epi32(alpha, opaque);
        const int opaqueMask = _mm_movemask_epi8(is255);
        const int clearMask = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero));
        if ((opaqueMask | clearMask) != 0xFFFF) {
            BlendRowPremultiplied<DestBytes>(s, d, 4, sca, t);
            continue;
        }
        __m128i dst;
        if constexpr (DestBytes == 3) {
            uint32_t tail;
            std::memcpy(&tail, d + 8, 4);
            dst = _mm_shuffle_epi8(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), _mm_cvtsi32_si128(int(tail))),
                expand);
        } else {
            dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        }
        const __m128i sScaledLo = _mm_mullo_epi16(_mm_unpacklo_epi8(src, zero), vsca);
        const __m128i sScaledHi = _mm_mullo_epi16(_mm_unpackhi_epi8(src, zero), vsca);
        // Each pixel takes the formula of its alpha; a group works out only
        // the formulas its pixels need. A keyed-out pixel adds nothing.
        __m128i out = dst;
        if (opaqueMask != 0) {  // alpha 255: round((s*SCA + d*(255-SCA)) / 255)
            const __m128i dLo = _mm_unpacklo_epi8(dst, zero), dHi = _mm_unpackhi_epi8(dst, zero);
            const __m128i over = _mm_packus_epi16(Div255Epu16(_mm_add_epi16(sScaledLo, _mm_mullo_epi16(dLo, vrest))),
                                                  Div255Epu16(_mm_add_epi16(sScaledHi, _mm_mullo_epi16(dHi, vrest))));
            out = opaqueMask == 0xFFFF ? over : _mm_or_si128(_mm_and_si128(is255, over), _mm_andnot_si128(is255, dst));
        }
        if ((clearMask & ~keyedMask) != 0) {  // alpha 0 with a colour: d + round(s*SCA / 255), held at 255
            const __m128i add = _mm_adds_epu8(dst, _mm_packus_epi16(Div255Epu16(sScaledLo), Div255Epu16(sScaledHi)));
            out = _mm_or_si128(_mm_and_si128(is255, out), _mm_andnot_si128(is255, add));
        }
        if constexpr (DestBytes == 3) {
            const __m128i packed = _mm_shuffle_epi8(out, pack);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
            const uint32_t outTail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
            std::memcpy(d + 8, &outTail, 4);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
    }
    BlendRowPremultiplied<DestBytes>(s, d, n - k, sca, t);
}

// Sixteen pixels at a time onto 32-bit pixels, as BlendRowPremultipliedSsse3
// does four: where each source alpha is 0 or 255 the formulas run on all
// lanes and a mask picks each pixel's; other groups take the scalar path.
MIRASOKU_TARGET_AVX512 inline __m512i Div255Epu16x32(__m512i x) {
    const __m512i y = _mm512_add_epi16(x, _mm512_set1_epi16(128));
    return _mm512_srli_epi16(_mm512_add_epi16(y, _mm512_srli_epi16(y, 8)), 8);
}

MIRASOKU_TARGET_AVX512
void BlendRowPremultiplied32Avx512(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i opaque = _mm512_set1_epi32(255);
    const __m512i vsca = _mm512_set1_epi16(static_cast<short>(sca));
    const __m512i vrest = _mm512_set1_epi16(static_cast<short>(255 - sca));
    int k = 0;
    for (; k + 16 <= n; k += 16, s += 64, d += 64) {
        const __m512i src = _mm512_loadu_si512(s);
        const __mmask16 keyed = _mm512_cmpeq_epi32_mask(src, zero);  // keyed out: black with alpha 0
        if (keyed == 0xFFFF) continue;
        const __m512i alpha = _mm512_maskz_srli_epi32(0xFFFF, src, 24);
        const __mmask16 is255 = _mm512_cmpeq_epi32_mask(alpha, opaque);
        const __mmask16 is0 = _mm512_cmpeq_epi32_mask(alpha, zero);
        if (static_cast<__mmask16>(is255 | is0) != 0xFFFF) {
            BlendRowPremultiplied<4>(s, d, 16, sca, t);
            continue;
        }
        const __m512i dst = _mm512_loadu_si512(d);
        const __m512i sScaledLo = _mm512_mullo_epi16(_mm512_unpacklo_epi8(src, zero), vsca);
        const __m512i sScaledHi = _mm512_mullo_epi16(_mm512_unpackhi_epi8(src, zero), vsca);
        __m512i out = dst;
        if (is255 != 0) {  // alpha 255: round((s*SCA + d*(255-SCA)) / 255)
            const __m512i dLo = _mm512_unpacklo_epi8(dst, zero), dHi = _mm512_unpackhi_epi8(dst, zero);
            const __m512i over = _mm512_packus_epi16(
                Div255Epu16x32(_mm512_add_epi16(sScaledLo, _mm512_mullo_epi16(dLo, vrest))),
                Div255Epu16x32(_mm512_add_epi16(sScaledHi, _mm512_mullo_epi16(dHi, vrest))));
            out = _mm512_mask_mov_epi32(dst, is255, over);
        }
        if ((is0 & ~keyed) != 0) {  // alpha 0 with a colour: d + round(s*SCA / 255), held at 255
            const __m512i add = _mm512_adds_epu8(
                dst, _mm512_packus_epi16(Div255Epu16x32(sScaledLo), Div255Epu16x32(sScaledHi)));
            out = _mm512_mask_mov_epi32(out, is0, add);
        }
        _mm512_storeu_si512(d, out);
    }
    BlendRowPremultiplied<4>(s, d, n - k, sca, t);
}
#endif

// Source without alpha: d = round((s*SCA + d*(255-SCA)) / 255); a 32-bit
// destination keeps its alpha byte.
void BlendRowConstant(const uint8_t* s, int srcBytes, uint8_t* d, int destBytes, int n, const BlendTables& t) {
    for (int k = 0; k < n; ++k, s += srcBytes, d += destBytes) {
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>(Div255Round(t.srcTimesAlpha[s[c]] + t.destTimesRest[d[c]]));
    }
}

struct BlendRowContext {
    int sb, db;
    bool perPixel;
    unsigned sca;
    const BlendTables* tables;
    ImageKernels::BlendRow premultiplied;  // the kernel for the destination's depth
};

void BlendRow(const BlendRowContext& c, const uint8_t* s, uint8_t* d, int n) {
    if (n <= 0) return;
    if (!c.perPixel) BlendRowConstant(s, c.sb, d, c.db, n, *c.tables);
    else c.premultiplied(s, d, n, c.sca, *c.tables);
}

constexpr int kMaxFrames = 16;

// Sorts spans and merges those that touch or overlap.
int MergeSpans(Span* spans, int n) {
    std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.begin < b.begin; });
    int merged = 0;
    for (int i = 0; i < n; ++i) {
        if (merged > 0 && spans[i].begin <= spans[merged - 1].end) {
            spans[merged - 1].end = std::max(spans[merged - 1].end, spans[i].end);
        } else {
            spans[merged++] = spans[i];
        }
    }
    return merged;
}

// The pixels of row j that the frames' one-pixel borders cover, as sorted,
// disjoint column spans inside [lo, hi).
int FrameSpansInRow(const RECT* frames, int count, int j, int lo, int hi, Span* out) {
    int n = 0;
    auto add = [&](int b, int e) {
        b = std::max(b, lo), e = std::min(e, hi);
        if (b < e) out[n++] = {b, e};
    };
    for (int i = 0; i < count; ++i) {
        const RECT& r = frames[i];
        if (r.right <= r.left || r.bottom <= r.top || j < r.top || j >= r.bottom) continue;
        if (j == r.top || j == r.bottom - 1) {
            add(r.left, r.right);
        } else {
            add(r.left, r.left + 1);
            add(r.right - 1, r.right);
        }
    }
    return MergeSpans(out, n);
}

// A frame span and which of the two frame rows it blends from.
struct FrameSpan {
    int begin, end;
    bool dark;
};

// The light frames' spans and the dark frames' spans of row j, in column
// order; a pixel both cover is light.
int FrameSpansInRow(const FrameSet& frames, int j, int lo, int hi, FrameSpan* out) {
    Span light[2 * kMaxFrames], dark[2 * kMaxFrames];
    const int nl = FrameSpansInRow(frames.light, std::min(frames.lightCount, kMaxFrames), j, lo, hi, light);
    const int nd = FrameSpansInRow(frames.dark, std::min(frames.darkCount, kMaxFrames), j, lo, hi, dark);
    int n = 0;
    for (int i = 0; i < nl; ++i) out[n++] = {light[i].begin, light[i].end, false};
    for (int i = 0; i < nd; ++i) {
        int b = dark[i].begin;
        for (int k = 0; k < nl && b < dark[i].end; ++k) {
            if (light[k].end <= b || light[k].begin >= dark[i].end) continue;
            if (light[k].begin > b) out[n++] = {b, light[k].begin, true};
            b = light[k].end;
        }
        if (b < dark[i].end) out[n++] = {b, dark[i].end, true};
    }
    std::sort(out, out + n, [](const FrameSpan& a, const FrameSpan& b) { return a.begin < b.begin; });
    return n;
}

}  // namespace

void AddBlendKernels(ImageKernels& k, Isa isa) {
    k.blend24 = LoopBuilds<BlendRowPremultiplied<3>>::Plain;
    k.blend32 = LoopBuilds<BlendRowPremultiplied<4>>::Plain;
#if MIRASOKU_X86_KERNELS
    if (isa >= Isa::Ssse3) {
        k.blend24 = BlendRowPremultipliedSsse3<3>;
        k.blend32 = BlendRowPremultipliedSsse3<4>;
    }
    if (isa >= Isa::Avx512) k.blend32 = BlendRowPremultiplied32Avx512;
#else
    (void)isa;
#endif
}

void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const RECT* frames,
                     int frameCount, const ImageKernels& kernels) {
    AlphaBlendImage(dest, x, y, src, constantAlpha, FrameSet{frames, frames != nullptr ? frameCount : 0}, kernels);
}

void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const FrameSet& frames,
                     const ImageKernels& kernels) {
    if (dest.IsNull() || src.IsNull() || constantAlpha == 0) return;
    if ((dest.GetBPP() != 24 && dest.GetBPP() != 32) || (src.GetBPP() != 24 && src.GetBPP() != 32)) return;
    const Span cs = ClipSpan(x, src.GetWidth(), dest.GetWidth());
    const Span rs = ClipSpan(y, src.GetHeight(), dest.GetHeight());
    if (cs.Empty() || rs.Empty()) return;

    BlendTables tables;
    MakeBlendTables(constantAlpha, tables);
    const int sb = src.GetBPP() / 8, db = dest.GetBPP() / 8;
    const BlendRowContext ctx{
        sb, db, src.HasAlpha() && sb == 4, constantAlpha, &tables, db == 3 ? kernels.blend24 : kernels.blend32};
    // A light frame pixel is white with alpha 0 on a 32-bit source (what
    // FrameRect draws): the blend adds it. A dark one is opaque black: the
    // blend darkens by the opacity. Frame spans blend from these rows instead
    // of from the source; kept per calling thread, so that repeated paints
    // allocate nothing.
    thread_local std::vector<uint8_t> white, black;
    const bool framed = (frames.light != nullptr && frames.lightCount > 0) ||
                        (frames.dark != nullptr && frames.darkCount > 0);
    if (framed) {
        const size_t bytes = static_cast<size_t>(cs.end - cs.begin) * sb;
        white.assign(bytes, 0xFF);
        black.assign(bytes, 0x00);
        if (sb == 4) {
            for (size_t i = 3; i < bytes; i += 4) white[i] = 0, black[i] = 0xFF;
        }
    }
    const uint8_t* whiteRow = white.data();  // the caller's rows, shared with the workers
    const uint8_t* blackRow = black.data();
    const int n = cs.end - cs.begin;
    const bool parallel = int64_t{rs.end - rs.begin} * n >= kParallelPixels;

#pragma omp parallel for schedule(static) if (parallel)
    for (int j = rs.begin; j < rs.end; ++j) {
        // Source column c maps to s + (c - cs.begin) * sb and d + (c - cs.begin) * db.
        const uint8_t* s = RowAt(src, j) + int64_t{cs.begin} * sb;
        uint8_t* d = PixelAt(dest, x + cs.begin, y + j);
        FrameSpan spans[8 * kMaxFrames];
        const int count = framed ? FrameSpansInRow(frames, j, cs.begin, cs.end, spans) : 0;
        int pos = cs.begin;
        for (int i = 0; i < count; ++i) {
            const int64_t at = pos - cs.begin, frameAt = spans[i].begin - cs.begin;
            BlendRow(ctx, s + at * sb, d + at * db, spans[i].begin - pos);
            BlendRow(ctx, spans[i].dark ? blackRow : whiteRow, d + frameAt * db, spans[i].end - spans[i].begin);
            pos = spans[i].end;
        }
        const int64_t at = pos - cs.begin;
        BlendRow(ctx, s + at * sb, d + at * db, cs.end - pos);
    }
}
