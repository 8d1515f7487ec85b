#include "image/Draw.h"

#include <omp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Simd.h"
#include "image/PixelRows.h"

namespace {

// Below this many destination pixels a parallel region costs more than it saves.
constexpr int64_t kParallelPixels = 1 << 15;

struct Span {
    int begin = 0;  // first index inside the destination, relative to the origin given
    int end = 0;
    bool Empty() const { return begin >= end; }
};

// Part [0, length) of a run starting at pos that falls inside [0, limit).
Span ClipSpan(int pos, int length, int limit) {
    const int64_t b = std::max<int64_t>(0, -int64_t{pos});
    const int64_t e = std::min<int64_t>(length, int64_t{limit} - pos);
    if (b >= e) return {};
    return {static_cast<int>(b), static_cast<int>(e)};
}

const uint8_t* RowAt(const CImage& img, int y) {
    return img.GetBits() + int64_t{y} * img.GetPitch();
}

// Blue, green, red of source column x of a row in any supported depth.
inline void ReadBgr(const uint8_t* row, int x, int bpp, const RGBQUAD* pal, uint8_t out[3]) {
    switch (bpp) {
        case 32:
        case 24: {
            const uint8_t* p = row + int64_t{x} * (bpp / 8);
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
            return;
        }
        case 16: {  // 5-5-5, blue in the low bits
            const unsigned v = row[2 * int64_t{x}] | (row[2 * int64_t{x} + 1] << 8);
            const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
            out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
            out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
            out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
            return;
        }
        default: {  // palette indices, most significant bits first
            const int perByte = 8 / bpp;
            const uint8_t byte = row[x / perByte];
            const int shift = 8 - bpp * (x % perByte + 1);
            const RGBQUAD& c = pal[(byte >> shift) & ((1 << bpp) - 1)];
            out[0] = c.rgbBlue, out[1] = c.rgbGreen, out[2] = c.rgbRed;
            return;
        }
    }
}

// One destination row of a stretch: n pixels from the byte offsets in cols.
// 24-bit destination, from 24- or 32-bit source pixels: 4-byte loads and
// stores; the store's fourth byte is rewritten by the next pixel, and the last
// pixel is stored with 3 bytes.
MIRASOKU_TARGET_CLONES
void StretchRow24(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    int k = 0;
    for (; k + 1 < n; ++k) {
        uint32_t v;
        std::memcpy(&v, src + cols[k], 4);
        std::memcpy(dst + 3 * int64_t{k}, &v, 4);
    }
    if (k < n) std::memcpy(dst + 3 * int64_t{k}, src + cols[k], 3);
}

MIRASOKU_TARGET_CLONES
void StretchRow32(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    for (int k = 0; k < n; ++k) std::memcpy(dst + 4 * int64_t{k}, src + cols[k], 4);
}

// 24-bit source onto 32-bit pixels: the fourth byte is 0, as every drawing
// call writes it on 32-bit images.
MIRASOKU_TARGET_CLONES
void StretchRow24To32(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    for (int k = 0; k < n; ++k) {
        uint32_t v;
        std::memcpy(&v, src + cols[k], 4);
        v &= 0x00FFFFFFu;
        std::memcpy(dst + 4 * int64_t{k}, &v, 4);
    }
}

// The same when every column maps onto itself (a frame shown at its own width).
void WidenRow24To32(const uint8_t* src, uint8_t* dst, int n);

// A stretch that enlarges, or reduces but little, takes the source pixels of
// every four destination pixels from one 16-byte window of the source row: one
// load and one byte shuffle make the four. A stronger reduction (a 4K frame on
// a 1080p view) takes two pixels from each of two windows, whose shuffles fill
// the low and the high half of the four, joined by an OR. The windows and
// shuffles are worked out once per stretch from the column offsets.
struct GatherGroup {
    int32_t base[2];                  // byte offsets of the windows in the source row
    alignas(16) uint8_t mask[2][16];  // window bytes for blue, green, red; 0x80 zeroes a byte
};

struct GatherTable {
    int windows = 0;  // for each four pixels: 1, 2, or 0 when two are too few
    std::vector<GatherGroup> groups;
};

GatherTable& ThreadGatherTable() {
    thread_local GatherTable table;
    return table;
}

// Fills the table for n destination pixels from 24-bit column offsets with
// `windows` windows for each four; false when some pixels do not fit theirs.
bool FillGatherTable(const int32_t* cols, int n, int windows, GatherTable& table) {
    const int groups = n / 4, perWindow = 4 / windows;
    table.windows = windows;
    table.groups.resize(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        GatherGroup& e = table.groups[static_cast<size_t>(g)];
        std::memset(e.mask, 0x80, sizeof e.mask);
        for (int w = 0; w < windows; ++w) {
            e.base[w] = cols[4 * g + w * perWindow];
            for (int i = w * perWindow; i < (w + 1) * perWindow; ++i) {
                const int32_t off = cols[4 * g + i] - e.base[w];
                if (off < 0 || off + 3 > 16) return false;
                for (int c = 0; c < 3; ++c) e.mask[w][4 * i + c] = static_cast<uint8_t>(off + c);
            }
        }
    }
    return true;
}

// The table with the fewest windows that fits, or null.
const GatherTable* MakeGatherTable(const int32_t* cols, int n) {
    GatherTable& table = ThreadGatherTable();
    for (int windows : {1, 2}) {
        if (FillGatherTable(cols, n, windows, table)) return &table;
    }
    return nullptr;
}

#if defined(__x86_64__)
// Reads up to 16 bytes from a window's start: past the row's last pixel by at
// most 13 bytes, which the next row or the image's slack provides.
template <int Windows>
__attribute__((target("ssse3")))
void GatherRow24To32Ssse3(const uint8_t* src, uint8_t* dst, const GatherGroup* table, const int32_t* cols, int n) {
    const int groups = n / 4;
    for (int g = 0; g < groups; ++g) {
        const GatherGroup& e = table[g];
        __m128i four = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + e.base[0])),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(e.mask[0])));
        if constexpr (Windows == 2) {
            four = _mm_or_si128(four,
                                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + e.base[1])),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(e.mask[1]))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * int64_t{g}), four);
    }
    StretchRow24To32(src, dst + 16 * int64_t{groups}, cols + 4 * groups, n - 4 * groups);
}

void GatherRow24To32(const uint8_t* src, uint8_t* dst, const GatherTable& table, const int32_t* cols, int n) {
    if (table.windows == 1) {
        GatherRow24To32Ssse3<1>(src, dst, table.groups.data(), cols, n);
    } else {
        GatherRow24To32Ssse3<2>(src, dst, table.groups.data(), cols, n);
    }
}
#endif

// Any other pairing: column indices in cols, converted pixel by pixel.
void StretchRowGeneric(const uint8_t* src, int srcBpp, const RGBQUAD* pal, uint8_t* dst,
                       int dstBpp, const int32_t* cols, int n) {
    const int db = dstBpp / 8;
    for (int k = 0; k < n; ++k) {
        uint8_t* d = dst + int64_t{k} * db;
        ReadBgr(src, cols[k], srcBpp, pal, d);
        if (db == 4) d[3] = 0;
    }
}

// The column table is kept per thread so that repeated paints allocate nothing.
std::vector<int32_t>& ColumnTable() {
    thread_local std::vector<int32_t> table;
    return table;
}

}  // namespace

void StretchImage(CImage& dest, int x, int y, int w, int h, const CImage& src) {
    if (dest.IsNull() || src.IsNull() || w <= 0 || h <= 0) return;
    if (dest.GetBPP() != 24 && dest.GetBPP() != 32) return;
    const Span cs = ClipSpan(x, w, dest.GetWidth());
    const Span rs = ClipSpan(y, h, dest.GetHeight());
    if (cs.Empty() || rs.Empty()) return;

    const int sw = src.GetWidth(), sh = src.GetHeight();
    const int sBpp = src.GetBPP(), dBpp = dest.GetBPP();
    enum class Kind { Row24, Row32, Row24To32, Widen24To32, Generic } kind = Kind::Generic;
    if ((sBpp == 24 || sBpp == 32) && dBpp == 24) kind = Kind::Row24;
    else if (sBpp == 32 && dBpp == 32) kind = Kind::Row32;
    else if (sBpp == 24 && dBpp == 32) kind = w == sw && cs.begin == 0 ? Kind::Widen24To32 : Kind::Row24To32;
    const int colScale = kind == Kind::Generic ? 1 : sBpp / 8;  // byte offsets for fast rows

    const int n = cs.end - cs.begin;
    std::vector<int32_t>& cols = ColumnTable();
    if (cols.size() < static_cast<size_t>(n)) cols.resize(n);
    for (int k = 0; k < n; ++k) {
        cols[k] = static_cast<int32_t>((int64_t{cs.begin + k} * sw / w) * colScale);
    }

    const int32_t* colPtr = cols.data();
    const GatherTable* gather = nullptr;
#if defined(__x86_64__)
    if (kind == Kind::Row24To32 && HasSsse3()) gather = MakeGatherTable(colPtr, n);
#endif
    const RGBQUAD* pal = src.GetColorTable();
    const int rows = rs.end - rs.begin;
    const size_t rowBytes = static_cast<size_t>(n) * (dBpp / 8);
    const bool parallel = int64_t{rows} * n >= kParallelPixels;

#pragma omp parallel if (parallel)
    {
        const int threads = omp_get_num_threads(), t = omp_get_thread_num();
        const int first = rs.begin + static_cast<int>(int64_t{rows} * t / threads);
        const int last = rs.begin + static_cast<int>(int64_t{rows} * (t + 1) / threads);
        int64_t prevSrcRow = -1;
        const uint8_t* prevDst = nullptr;
        for (int j = first; j < last; ++j) {
            const int64_t sy = int64_t{j} * sh / h;
            uint8_t* d = PixelAt(dest, x + cs.begin, y + j);
            if (sy == prevSrcRow) {  // enlargement repeats a source row: copy the row just made
                std::memcpy(d, prevDst, rowBytes);
            } else {
                const uint8_t* s = RowAt(src, static_cast<int>(sy));
                switch (kind) {
                    case Kind::Row24: StretchRow24(s, d, colPtr, n); break;
                    case Kind::Row32: StretchRow32(s, d, colPtr, n); break;
                    case Kind::Row24To32:
#if defined(__x86_64__)
                        if (gather != nullptr) {
                            GatherRow24To32(s, d, *gather, colPtr, n);
                            break;
                        }
#endif
                        StretchRow24To32(s, d, colPtr, n);
                        break;
                    case Kind::Widen24To32: WidenRow24To32(s, d, n); break;
                    case Kind::Generic: StretchRowGeneric(s, sBpp, pal, d, dBpp, colPtr, n); break;
                }
            }
            prevSrcRow = sy;
            prevDst = d;
        }
    }
}

void CopyImage(CImage& dest, int x, int y, const CImage& src) {
    if (dest.IsNull() || src.IsNull()) return;
    if (src.GetBPP() != dest.GetBPP() || dest.GetBPP() < 24) {
        StretchImage(dest, x, y, src.GetWidth(), src.GetHeight(), src);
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

// Rounds n / 255 to the nearest integer for 0 <= n <= 255 * 255. 255 is odd,
// so no quotient lies exactly halfway and adding 127 rounds halves up.
inline unsigned Div255Round(unsigned n) { return (n + 127) / 255; }

struct BlendTables {
    uint16_t srcTimesAlpha[256];   // v * SCA
    uint16_t destTimesRest[256];   // v * (255 - SCA)
    uint8_t addRounded[256];       // round(v * SCA / 255): what a pixel of alpha 0 adds
};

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
void BlendRowPremultiplied(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t) {
    for (int k = 0; k < n; ++k, s += 4, d += DestBytes) {
        const unsigned a = s[3];
        if (a == 255) {
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Div255Round(t.srcTimesAlpha[s[c]] + t.destTimesRest[d[c]]));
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

#if defined(__x86_64__)
// Rounds each 16-bit lane x (0 <= x <= 65025) to x / 255: with y = x + 128,
// (y + (y >> 8)) >> 8 equals (x + 127) / 255 over that whole range.
__attribute__((target("ssse3"))) inline __m128i Div255Epu16(__m128i x) {
    const __m128i y = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
}

// Four pixels at a time where each source alpha is 0 or 255 (the overlay's
// key gives only these); other groups take the scalar path. Same results. On
// 32-bit pixels the fourth byte follows the formula too (the source's alpha
// byte, 0 or 255, takes the place of a colour).
template <int DestBytes>
__attribute__((target("ssse3")))
void BlendRowPremultipliedSsse3(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t) {
    const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i vsca = _mm_set1_epi16(static_cast<short>(sca));
    const __m128i vrest = _mm_set1_epi16(static_cast<short>(255 - sca));
    int k = 0;
    for (; k + 4 <= n; k += 4, s += 16, d += 4 * DestBytes) {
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
            const __m128i over =
                _mm_packus_epi16(Div255Epu16(_mm_add_epi16(sScaledLo, _mm_mullo_epi16(dLo, vrest))),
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
#endif

// The fastest blend row the processor has.
template <int DestBytes>
void BlendRowPremultipliedBest(const uint8_t* s, uint8_t* d, int n, unsigned sca, const BlendTables& t) {
#if defined(__x86_64__)
    if (HasSsse3()) {
        BlendRowPremultipliedSsse3<DestBytes>(s, d, n, sca, t);
        return;
    }
#endif
    BlendRowPremultiplied<DestBytes>(s, d, n, sca, t);
}

// Source without alpha: d = round((s*SCA + d*(255-SCA)) / 255); a 32-bit
// destination keeps its alpha byte.
void BlendRowConstant(const uint8_t* s, int srcBytes, uint8_t* d, int destBytes, int n,
                      const BlendTables& t) {
    for (int k = 0; k < n; ++k, s += srcBytes, d += destBytes) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Div255Round(t.srcTimesAlpha[s[c]] + t.destTimesRest[d[c]]));
    }
}

}  // namespace

namespace {

struct BlendRowContext {
    int sb, db;
    bool perPixel;
    unsigned sca;
    const BlendTables* tables;
};

void BlendRow(const BlendRowContext& c, const uint8_t* s, uint8_t* d, int n) {
    if (n <= 0) return;
    if (!c.perPixel) BlendRowConstant(s, c.sb, d, c.db, n, *c.tables);
    else if (c.db == 3) BlendRowPremultipliedBest<3>(s, d, n, c.sca, *c.tables);
    else BlendRowPremultipliedBest<4>(s, d, n, c.sca, *c.tables);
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

void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const RECT* frames,
                     int frameCount) {
    AlphaBlendImage(dest, x, y, src, constantAlpha, FrameSet{frames, frames != nullptr ? frameCount : 0});
}

void AlphaBlendImage(CImage& dest, int x, int y, const CImage& src, uint8_t constantAlpha, const FrameSet& frames) {
    if (dest.IsNull() || src.IsNull() || constantAlpha == 0) return;
    if ((dest.GetBPP() != 24 && dest.GetBPP() != 32) || (src.GetBPP() != 24 && src.GetBPP() != 32)) return;
    const Span cs = ClipSpan(x, src.GetWidth(), dest.GetWidth());
    const Span rs = ClipSpan(y, src.GetHeight(), dest.GetHeight());
    if (cs.Empty() || rs.Empty()) return;

    BlendTables tables;
    MakeBlendTables(constantAlpha, tables);
    const int sb = src.GetBPP() / 8, db = dest.GetBPP() / 8;
    const BlendRowContext ctx{sb, db, src.HasAlpha() && sb == 4, constantAlpha, &tables};
    // A light frame pixel is white with alpha 0 on a 32-bit source (what
    // FrameRect draws): the blend adds it. A dark one is opaque black: the
    // blend darkens by the opacity. Frame spans blend from these rows instead
    // of from the source; kept per calling thread, so that repeated paints
    // allocate nothing.
    thread_local std::vector<uint8_t> white, black;
    const bool framed = (frames.light != nullptr && frames.lightCount > 0) || (frames.dark != nullptr && frames.darkCount > 0);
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

namespace {

MIRASOKU_TARGET_CLONES
void StretchRowIdentity24To32(const uint8_t* s, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void WidenRowSsse3(const uint8_t* s, uint8_t* d, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16, s += 48, d += 64) {
        __m128i px[4];
        LoadSixteenBgr0(s, px);
        for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, px[i]);
    }
    StretchRowIdentity24To32(s, d, n - x);
}
#endif

MIRASOKU_TARGET_CLONES
void XrgbRowPlain(const uint8_t* s, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void XrgbRowSsse3(const uint8_t* s, uint8_t* d, int n) {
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

void WidenRow24To32(const uint8_t* src, uint8_t* dst, int n) {
#if defined(__x86_64__)
    if (HasSsse3()) {
        WidenRowSsse3(src, dst, n);
        return;
    }
#endif
    StretchRowIdentity24To32(src, dst, n);
}

}  // namespace

void CopyToXrgb32(const CImage& src, uint8_t* dest, int64_t destStride) {
    if (src.IsNull() || src.GetBPP() != 24 || dest == nullptr) return;
    const int w = src.GetWidth(), h = src.GetHeight();
    const bool simd = HasSsse3();
#pragma omp parallel for schedule(static) if (int64_t{w} * h >= kParallelPixels)
    for (int y = 0; y < h; ++y) {
        uint8_t* d = dest + y * destStride;
#if defined(__x86_64__)
        if (simd) {
            XrgbRowSsse3(RowAt(src, y), d, w);
            continue;
        }
#endif
        XrgbRowPlain(RowAt(src, y), d, w);
    }
}

bool CopyToBitmap24(const CImage& src, CImage& out) {
    out.Destroy();
    if (src.IsNull() || (src.GetBPP() != 24 && src.GetBPP() != 32)) return false;
    if (!out.Create(src.GetWidth(), src.GetHeight(), 24, CImage::createUncleared)) return false;
    CopyImage(out, 0, 0, src);  // every pixel is written
    return true;
}

namespace {
void FillSpan(CImage& dest, int x0, int x1, int y0, int y1, ColorRef c) {
    const int db = dest.GetBPP() / 8;
    if (db < 3) return;
    if (c == ColorRef{}) {  // black, and alpha 0 on 32 bits: all bytes zero
        for (int j = y0; j < y1; ++j) std::memset(PixelAt(dest, x0, j), 0, size_t(x1 - x0) * db);
        return;
    }
    for (int j = y0; j < y1; ++j) {
        uint8_t* d = PixelAt(dest, x0, j);
        for (int i = x0; i < x1; ++i, d += db) {
            d[0] = c.b, d[1] = c.g, d[2] = c.r;
            if (db == 4) d[3] = 0;
        }
    }
}

// Fills r intersected with the image.
void FillClipped(CImage& dest, const RECT& r, ColorRef c) {
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, dest.GetWidth());
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, dest.GetHeight());
    if (x0 < x1 && y0 < y1) FillSpan(dest, x0, x1, y0, y1, c);
}
}  // namespace

void FillRectColor(CImage& dest, const RECT& r, ColorRef c) {
    if (dest.IsNull()) return;
    FillClipped(dest, r, c);
}

void FrameRectColor(CImage& dest, const RECT& r, ColorRef c) {
    if (dest.IsNull() || r.right <= r.left || r.bottom <= r.top) return;
    FillClipped(dest, {r.left, r.top, r.right, r.top + 1}, c);
    FillClipped(dest, {r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillClipped(dest, {r.left, r.top, r.left + 1, r.bottom}, c);
    FillClipped(dest, {r.right - 1, r.top, r.right, r.bottom}, c);
}

namespace {
ColorRef BrushColor(StockBrush brush) {
    return brush == WHITE_BRUSH ? ColorRef{255, 255, 255} : ColorRef{0, 0, 0};
}
}  // namespace

int FillRect(CImageDC* dc, const RECT* r, StockBrush brush) {
    if (dc == nullptr || r == nullptr) return 0;
    FillRectColor(*dc->Image(), *r, BrushColor(brush));
    return 1;
}

bool TextOutA(CImageDC* dc, int x, int y, std::string_view utf8) {
    if (dc == nullptr || dc->GetTextPainter() == nullptr) return false;
    CImage& img = *dc->Image();
    if (img.IsNull()) return false;
    dc->GetTextPainter()->DrawText(img, x, y, utf8, dc->GetTextColor(), dc->GetBkColor());
    return true;
}
