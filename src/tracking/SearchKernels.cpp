#include "tracking/SearchKernels.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define MIRASOKU_SEARCH_X86 1
#endif

namespace {

using namespace search_kernels;

// The loop over the rows shared by the scorers: Row::Sad(f, t, n) is one run's
// sum of absolute differences. The row functions take and return no vector,
// so the loop may call them from any instruction set; in an optimised build
// each is inlined into the scorer of its own set.
template <typename Row>
__attribute__((always_inline)) inline int64_t ScoreRows(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t,
                                                        ptrdiff_t tStride, int64_t rows, int64_t n, int64_t limit,
                                                        int64_t scale, int64_t penalty) {
    int64_t sum = 0;
    for (int64_t r = 0; r < rows; ++r, f += fStride, t += tStride) {
        sum += Row::Sad(f, t, n) * scale - penalty;
        if (sum >= limit) return kReached;
    }
    return sum;
}

struct PortableRow {
    static int64_t Sad(const uint8_t* f, const uint8_t* t, int64_t n) {
        int64_t rowSum = 0;
        for (int64_t b = 0; b < n; ++b) rowSum += std::abs(int{f[b]} - int{t[b]});
        return rowSum;
    }
};

int64_t ScorePortable(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride, int64_t rows, int64_t n,
                      int64_t limit, int64_t scale, int64_t penalty) {
    return ScoreRows<PortableRow>(f, fStride, t, tStride, rows, n, limit, scale, penalty);
}

#if MIRASOKU_SEARCH_X86
// 32 bytes of ones then 32 of zeros: loading at kTailMask + 32 - k gives a
// mask that keeps the first k bytes.
alignas(64) constexpr uint8_t kTailMask[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Whole 16 or 32 bytes at a time, then the last bytes masked (the bytes read
// past the run count nothing).
struct Sse2Row {
    static int64_t Sad(const uint8_t* f, const uint8_t* t, int64_t n) {
        const int64_t full = n & ~int64_t{15};
        const int64_t tail = n - full;
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + 32 - tail));
        __m128i acc = _mm_setzero_si128();
        for (int64_t b = 0; b < full; b += 16) {
            const __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + b));
            const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + b));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(fv, tv));
        }
        if (tail != 0) {
            const __m128i fv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + full)), mask);
            const __m128i tv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + full)), mask);
            acc = _mm_add_epi64(acc, _mm_sad_epu8(fv, tv));
        }
        return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
    }
};

struct Avx2Row {
    __attribute__((target("avx2"))) static int64_t Sad(const uint8_t* f, const uint8_t* t, int64_t n) {
        const int64_t full = n & ~int64_t{31};
        const int64_t tail = n - full;
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMask + 32 - tail));
        __m256i acc = _mm256_setzero_si256();
        for (int64_t b = 0; b < full; b += 32) {
            const __m256i fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + b));
            const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + b));
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(fv, tv));
        }
        if (tail != 0) {
            const __m256i fv = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + full)), mask);
            const __m256i tv = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + full)), mask);
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(fv, tv));
        }
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        return _mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
    }
};

int64_t ScoreSse2(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride, int64_t rows, int64_t n,
                  int64_t limit, int64_t scale, int64_t penalty) {
    return ScoreRows<Sse2Row>(f, fStride, t, tStride, rows, n, limit, scale, penalty);
}

__attribute__((target("avx2"))) int64_t ScoreAvx2(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t,
                                                  ptrdiff_t tStride, int64_t rows, int64_t n, int64_t limit,
                                                  int64_t scale, int64_t penalty) {
    return ScoreRows<Avx2Row>(f, fStride, t, tStride, rows, n, limit, scale, penalty);
}

#endif

// The sums and means of a row of block values, compiled once per instruction set.
__attribute__((always_inline)) inline void BlockMeans(const uint8_t* src, ptrdiff_t rowStep, int64_t n,
                                                      uint16_t* __restrict vsum, uint8_t* __restrict means) {
    const int64_t bytes = 3 * n, outs = n - 3;
    const uint8_t* r1 = src + rowStep;
    const uint8_t* r2 = r1 + rowStep;
    const uint8_t* r3 = r2 + rowStep;
    for (int64_t e = 0; e < bytes; ++e) vsum[e] = uint16_t(src[e] + r1[e] + r2[e] + r3[e]);
    for (int64_t e = 0; e < 3 * outs; ++e) {
        means[e] = uint8_t((vsum[e] + vsum[e + 3] + vsum[e + 6] + vsum[e + 9]) >> 4);
    }
}

// Moves values p0 .. outs - 1 (p0 a multiple of 4) to their runs.
void ScatterFrom(int64_t p0, const uint8_t* means, int64_t outs, uint8_t* dest, int64_t spacing) {
    for (int64_t r = 0; r < 4 && p0 + r < outs; ++r) {
        uint8_t* d = dest + r * spacing + 3 * (p0 >> 2);
        for (int64_t e = 3 * (p0 + r); e < 3 * outs; e += 12, d += 3) std::memcpy(d, means + e, 4);
    }
}

void ReducePortable(const uint8_t* src, ptrdiff_t rowStep, int64_t n, uint16_t* vsum, uint8_t* means, uint8_t* dest,
                    int64_t spacing) {
    if (n <= 3) return;
    BlockMeans(src, rowStep, n, vsum, means);
    ScatterFrom(0, means, n - 3, dest, spacing);
}

#if MIRASOKU_SEARCH_X86
// 16 values at a time: four groups of four, each spread to one value per
// 32-bit lane, a 4 x 4 transpose of the lanes, and per run four values
// packed into 12 bytes (the store's last 4 bytes spill). Inlined into the
// reducer of each set, where the sums and means take that set's vectors.
__attribute__((target("ssse3"), always_inline)) inline void ReduceShuffled(const uint8_t* src, ptrdiff_t rowStep,
                                                                           int64_t n, uint16_t* vsum, uint8_t* means,
                                                                           uint8_t* dest, int64_t spacing) {
    if (n <= 3) return;
    BlockMeans(src, rowStep, n, vsum, means);
    const int64_t outs = n - 3;
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int64_t p = 0;
    for (; p + 16 <= outs; p += 16) {
        const uint8_t* m = means + 3 * p;  // reads up to 4 bytes past the 48 (within kMeansSlack)
        const __m128i g0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), spread);
        const __m128i g1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 12)), spread);
        const __m128i g2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 24)), spread);
        const __m128i g3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 36)), spread);
        const __m128i lo01 = _mm_unpacklo_epi32(g0, g1), hi01 = _mm_unpackhi_epi32(g0, g1);
        const __m128i lo23 = _mm_unpacklo_epi32(g2, g3), hi23 = _mm_unpackhi_epi32(g2, g3);
        const __m128i runs[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                 _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
        uint8_t* d = dest + 3 * (p >> 2);
        for (int r = 0; r < 4; ++r) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + r * spacing), _mm_shuffle_epi8(runs[r], pack));
        }
    }
    ScatterFrom(p, means, outs, dest, spacing);
}

__attribute__((target("ssse3"))) void ReduceSsse3(const uint8_t* src, ptrdiff_t rowStep, int64_t n, uint16_t* vsum,
                                                  uint8_t* means, uint8_t* dest, int64_t spacing) {
    ReduceShuffled(src, rowStep, n, vsum, means, dest, spacing);
}

__attribute__((target("avx2"))) void ReduceAvx2(const uint8_t* src, ptrdiff_t rowStep, int64_t n, uint16_t* vsum,
                                                uint8_t* means, uint8_t* dest, int64_t spacing) {
    ReduceShuffled(src, rowStep, n, vsum, means, dest, spacing);
}
#endif

}  // namespace

template <>
const SearchKernels& KernelsFor<SearchKernels>(Isa isa) {
    static constexpr SearchKernels kPlain{ScorePortable, ReducePortable};
#if MIRASOKU_SEARCH_X86
    static constexpr SearchKernels kSsse3{ScoreSse2, ReduceSsse3};
    static constexpr SearchKernels kAvx2{ScoreAvx2, ReduceAvx2};
    switch (isa) {
        case Isa::Plain: return kPlain;
        case Isa::Ssse3: return kSsse3;
        // The AVX2 kernels serve AVX-512 too: AVX-512 scorers (on 64-byte
        // runs, or 32-byte ones with masked tails) are no faster, as the runs
        // are short and each run's sum is needed at once for the limit, and
        // block means on 64-byte vectors, faster on long rows, are slower on
        // the short rows of a real search.
        case Isa::Avx2:
        case Isa::Avx512: return kAvx2;
    }
#endif
    (void)isa;
    return kPlain;
}
