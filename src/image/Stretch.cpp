#include "image/Stretch.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/KernelBuilds.h"
#include "image/Clip.h"
#include "image/ImageKernels.h"
#include "image/PixelRows.h"

#if MIRASOKU_X86_KERNELS
#include <immintrin.h>
#endif

using namespace clip;  // the image module's clipping and row helpers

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

namespace {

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
MIRASOKU_LOOP void StretchRow24(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    int k = 0;
    for (; k + 1 < n; ++k) {
        uint32_t v;
        std::memcpy(&v, src + cols[k], 4);
        std::memcpy(dst + 3 * int64_t{k}, &v, 4);
    }
    if (k < n) std::memcpy(dst + 3 * int64_t{k}, src + cols[k], 3);
}

MIRASOKU_LOOP void StretchRow32(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    for (int k = 0; k < n; ++k) std::memcpy(dst + 4 * int64_t{k}, src + cols[k], 4);
}

// 24-bit source onto 32-bit pixels: the fourth byte is 0, as every drawing
// call writes it on 32-bit images.
MIRASOKU_LOOP void StretchRow24To32(const uint8_t* src, uint8_t* dst, const int32_t* cols, int n) {
    for (int k = 0; k < n; ++k) {
        uint32_t v;
        std::memcpy(&v, src + cols[k], 4);
        v &= 0x00FFFFFFu;
        std::memcpy(dst + 4 * int64_t{k}, &v, 4);
    }
}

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

#if MIRASOKU_X86_KERNELS
// Reads up to 16 bytes from a window's start: past the row's last pixel by at
// most 13 bytes, which the next row or the image's slack provides.
template <int Windows>
MIRASOKU_TARGET_SSSE3 void GatherRow24To32Ssse3(const uint8_t* src, uint8_t* dst, const GatherGroup* table,
                                                const int32_t* cols, int n) {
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
    StretchRow24To32(src, dst + 16 * int64_t{groups}, cols + 4 * int64_t{groups}, n - 4 * groups);
}
#endif

// Any other pairing: column indices in cols, converted pixel by pixel.
void StretchRowGeneric(const uint8_t* src, int srcBpp, const RGBQUAD* pal, uint8_t* dst, int dstBpp,
                       const int32_t* cols, int n) {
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

// The 24-to-32-bit row when every column maps onto itself (a frame shown at
// its own width).
MIRASOKU_LOOP void StretchRowIdentity24To32(const uint8_t* s, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
}

#if MIRASOKU_X86_KERNELS
MIRASOKU_TARGET_SSSE3 void WidenRowSsse3(const uint8_t* s, uint8_t* d, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16, s += 48, d += 64) {
        __m128i px[4];
        LoadSixteenBgr0(s, px);
        for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d) + i, px[i]);
    }
    StretchRowIdentity24To32(s, d, n - x);
}
#endif

}  // namespace

void AddStretchKernels(ImageKernels& k, Isa isa) {
    k.stretch24 = LoopBuilds<StretchRow24>::Plain;
    k.stretch32 = LoopBuilds<StretchRow32>::Plain;
    k.stretch24To32 = LoopBuilds<StretchRow24To32>::Plain;
    k.widen24To32 = LoopBuilds<StretchRowIdentity24To32>::Plain;
#if MIRASOKU_X86_KERNELS
    if (isa >= Isa::Ssse3) {
        k.gather24To32[0] = GatherRow24To32Ssse3<1>;
        k.gather24To32[1] = GatherRow24To32Ssse3<2>;
        k.widen24To32 = WidenRowSsse3;
    }
    if (isa >= Isa::Avx2) {
        k.stretch24 = LoopBuilds<StretchRow24>::Avx2;
        k.stretch32 = LoopBuilds<StretchRow32>::Avx2;
        k.stretch24To32 = LoopBuilds<StretchRow24To32>::Avx2;
    }
    // Built for AVX-512 these rows come out no wider than for AVX2 (each
    // pixel comes from its own column offset), so that set keeps these.
#else
    (void)isa;
#endif
}

void StretchImage(CImage& dest, int x, int y, int w, int h, const CImage& src, const ImageKernels& kernels) {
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
    if (kind == Kind::Row24To32 && kernels.gather24To32[0] != nullptr) gather = MakeGatherTable(colPtr, n);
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
                    case Kind::Row24: kernels.stretch24(s, d, colPtr, n); break;
                    case Kind::Row32: kernels.stretch32(s, d, colPtr, n); break;
                    case Kind::Row24To32:
                        if (gather != nullptr) {
                            kernels.gather24To32[gather->windows - 1](s, d, gather->groups.data(), colPtr, n);
                        } else {
                            kernels.stretch24To32(s, d, colPtr, n);
                        }
                        break;
                    case Kind::Widen24To32: kernels.widen24To32(s, d, n); break;
                    case Kind::Generic: StretchRowGeneric(s, sBpp, pal, d, dBpp, colPtr, n); break;
                }
            }
            prevSrcRow = sy;
            prevDst = d;
        }
    }
}
