// The template search. Its result is, for every input, that of the plain loop:
// for each candidate in scan order (rows i, then columns j) the integer mean of
// the absolute colour differences over the sampled template pixels that fall
// inside the frame, and the first strictly smaller score wins.
//
// How it gets there fast without changing that result:
// - The sampled pixels are every second column, so for one candidate the frame
//   pixels compared in a sample row are every second pixel of a frame row. The
//   frame is copied once per call into two packed planes (even and odd
//   columns, 3 bytes per pixel) and the sampled template into one; a sample
//   row of a candidate is then one contiguous run of bytes in both, and its
//   sum of absolute differences is a few psadbw instructions.
// - Samples outside the frame form whole sample columns and rows at the sides,
//   so a candidate's in-frame samples are a sub-rectangle of the sample grid:
//   its count is exact and its runs are just shorter.
// - A candidate is abandoned as soon as its partial sum shows that its score
//   can no longer be strictly below the best so far (sums only grow), which is
//   exact because the score is floor(sum / count).
// - Candidate rows are handed to the threads one at a time, in any order. The
//   best so far is one shared key, score above scan position, lowered with a
//   compare-and-exchange: the smallest key is the first minimum in scan order
//   whatever the order the candidates were scored in. A candidate is abandoned
//   once it can no longer get below the key (a score no smaller than the
//   best's if it comes later in scan order, larger if earlier); the first
//   minimum itself is never abandoned, so the result is the plain loop's.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "tracking/TemplateSearch.h"
#include "tracking/TemplateTracker.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define MIRASOKU_SEARCH_X86 1
#endif

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
// Keys of the best candidate: score in the high bits, candidate index in the low.
constexpr int kIndexBits = 44;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();
// Bytes read past the end of a run by the widest kernel (masked off).
constexpr int64_t kReadSlack = 64;
constexpr int64_t kRowAlign = 32;

// Scores one candidate: the sum of absolute differences over `rows` runs of n
// bytes, frame runs fStride apart and template runs tStride apart. Returns -1
// as soon as the partial sum reaches limit. May read up to 31 bytes past the
// end of each run; those bytes do not count.
using ScoreFn = int64_t (*)(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride,
                            int64_t rows, int64_t n, int64_t limit);

int64_t ScorePortable(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride, int64_t rows,
                      int64_t n, int64_t limit) {
    int64_t sum = 0;
    for (int64_t r = 0; r < rows; ++r, f += fStride, t += tStride) {
        int64_t rowSum = 0;
        for (int64_t b = 0; b < n; ++b) rowSum += std::abs(int{f[b]} - int{t[b]});
        sum += rowSum;
        if (sum >= limit) return -1;
    }
    return sum;
}

#if MIRASOKU_SEARCH_X86
// 32 bytes of ones then 32 of zeros: loading at kTailMask + 32 - k gives a
// mask that keeps the first k bytes.
alignas(64) constexpr uint8_t kTailMask[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int64_t ScoreSse2(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride, int64_t rows,
                  int64_t n, int64_t limit) {
    const int64_t full = n & ~int64_t{15};
    const int64_t tail = n - full;
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + 32 - tail));
    int64_t sum = 0;
    for (int64_t r = 0; r < rows; ++r, f += fStride, t += tStride) {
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
        sum += _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
        if (sum >= limit) return -1;
    }
    return sum;
}

__attribute__((target("avx2"))) int64_t ScoreAvx2(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t,
                                                  ptrdiff_t tStride, int64_t rows, int64_t n, int64_t limit) {
    const int64_t full = n & ~int64_t{31};
    const int64_t tail = n - full;
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMask + 32 - tail));
    int64_t sum = 0;
    for (int64_t r = 0; r < rows; ++r, f += fStride, t += tStride) {
        __m256i acc = _mm256_setzero_si256();
        for (int64_t b = 0; b < full; b += 32) {
            const __m256i fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + b));
            const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + b));
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(fv, tv));
        }
        if (tail != 0) {
            const __m256i fv =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + full)), mask);
            const __m256i tv =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + full)), mask);
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(fv, tv));
        }
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        sum += _mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
        if (sum >= limit) return -1;
    }
    return sum;
}

bool IsaSupported(SearchIsa isa) {
    switch (isa) {
        case SearchIsa::Portable:
        case SearchIsa::Sse2: return true;
        case SearchIsa::Avx2: return __builtin_cpu_supports("avx2");
    }
    return false;
}
SearchIsa BestIsa() { return __builtin_cpu_supports("avx2") ? SearchIsa::Avx2 : SearchIsa::Sse2; }
#else
bool IsaSupported(SearchIsa isa) { return isa == SearchIsa::Portable; }
SearchIsa BestIsa() { return SearchIsa::Portable; }
#endif

std::atomic<int> g_isa{-1};
std::atomic<int64_t> g_parallelMinWork{int64_t{1} << 18};
std::atomic<bool> g_reverseRows{false};

SearchIsa CurrentIsa() {
    int isa = g_isa.load(std::memory_order_relaxed);
    if (isa < 0) {
        isa = static_cast<int>(BestIsa());
        g_isa.store(isa, std::memory_order_relaxed);
    }
    return static_cast<SearchIsa>(isa);
}

ScoreFn KernelFor(SearchIsa isa) {
#if MIRASOKU_SEARCH_X86
    if (isa == SearchIsa::Avx2) return ScoreAvx2;
    if (isa == SearchIsa::Sse2) return ScoreSse2;
#endif
    (void)isa;
    return ScorePortable;
}

// ceil(a / 2) for any sign (the shift of a negative value floors).
int64_t CeilHalf(int64_t a) { return (a + 1) >> 1; }

// Sample indices k in [0, n) whose position start + 2k lies in [0, extent).
struct Span {
    int64_t lo, hi;  // hi exclusive
    bool Empty() const { return lo >= hi; }
};
Span SampleSpan(int64_t start, int64_t n, int64_t extent) {
    return {std::max<int64_t>(0, CeilHalf(-start)), std::min<int64_t>(n, CeilHalf(extent - start))};
}

// Number of sample positions m, m + 2, ... below size - m - 2.
int64_t SampleCount(int64_t size, int64_t margin) {
    const int64_t room = size - 2 * margin - 2;
    return room > 0 ? CeilHalf(room) : 0;
}

int64_t RoundUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

const uint8_t* PixelAt(const CImage& img, int64_t x, int64_t y) {
    return img.GetBits() + y * img.GetPitch() + x * (img.GetBPP() / 8);
}

// Splits columns colLo to colHi of one frame row into plane rows of the even
// and the odd columns, 3 bytes per pixel, pixel x at byte 3 * ((x >> 1) - qLo).
// Places outside the columns are zeroed. Whole pairs are moved as 4-byte
// words: a word read may take the byte after a pixel (row padding, or the
// image's slack after its last row), and the byte written past a plane row's
// last pixel lies inside its stride.
void PackRow(const uint8_t* src, int frameBytes, int64_t colLo, int64_t colHi, int64_t qLo, int64_t qHi,
             uint8_t* even, uint8_t* odd) {
    auto edge = [&](int64_t q) {
        const int64_t x = 2 * q;
        uint8_t* e = even + 3 * (q - qLo);
        uint8_t* o = odd + 3 * (q - qLo);
        if (x >= colLo) std::memcpy(e, src + x * frameBytes, 3);
        else std::memset(e, 0, 3);
        if (x + 1 <= colHi) std::memcpy(o, src + (x + 1) * frameBytes, 3);
        else std::memset(o, 0, 3);
    };
    const int64_t pairsLo = CeilHalf(colLo), pairsHi = (colHi - 1) >> 1;  // both columns inside
    int64_t q = qLo;
    for (; q <= qHi && q < pairsLo; ++q) edge(q);
    for (; q <= pairsHi; ++q) {
        uint32_t word;
        std::memcpy(&word, src + 2 * q * frameBytes, 4);
        std::memcpy(even + 3 * (q - qLo), &word, 4);
        std::memcpy(&word, src + (2 * q + 1) * frameBytes, 4);
        std::memcpy(odd + 3 * (q - qLo), &word, 4);
    }
    for (; q <= qHi; ++q) edge(q);
}

// Scratch that only grows: the packed planes of the last calls.
std::vector<uint8_t>& Scratch() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

}  // namespace

SearchIsa GetSearchIsa() { return CurrentIsa(); }

bool SetSearchIsa(SearchIsa isa) {
    if (!IsaSupported(isa)) return false;
    g_isa.store(static_cast<int>(isa), std::memory_order_relaxed);
    return true;
}

int64_t SetSearchParallelMinWork(int64_t comparisons) { return g_parallelMinWork.exchange(comparisons); }

bool SetSearchReverseRows(bool reverse) { return g_reverseRows.exchange(reverse); }

bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result) {
    bool examined = false;
    return FindTemplate(search, templ, frame, result, examined);
}

bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result, bool& examined) {
    examined = false;
    if (frame.IsNull() || templ.IsNull()) return false;
    // Only blue-green-red pixels can be compared.
    if (frame.GetBPP() < 24 || templ.GetBPP() < 24) return false;

    const int64_t tw = templ.GetWidth(), th = templ.GetHeight();
    const int64_t fw = frame.GetWidth(), fh = frame.GetHeight();
    const int64_t mx = tw / 6, my = th / 6;
    const int64_t nsx = SampleCount(tw, mx), nsy = SampleCount(th, my);
    const int64_t rows = (int64_t{search.bottom} - search.top) - th + 2 * my;
    const int64_t cols = (int64_t{search.right} - search.left) - tw + 2 * mx;
    if (rows <= 0 || cols <= 0 || nsx == 0 || nsy == 0) return true;

    // Candidate (i, j) samples frame rows y0 + i + 2l and columns x0 + j + 2k.
    const int64_t y0 = int64_t{search.top} + my, x0 = int64_t{search.left} + mx;
    // Candidates outside these ranges have no sample in the frame.
    const int64_t iLo = std::max<int64_t>(0, -y0 - 2 * (nsy - 1));
    const int64_t iHi = std::min<int64_t>(rows - 1, fh - 1 - y0);
    const int64_t jLo = std::max<int64_t>(0, -x0 - 2 * (nsx - 1));
    const int64_t jHi = std::min<int64_t>(cols - 1, fw - 1 - x0);
    if (iLo > iHi || jLo > jHi) return true;

    const int64_t candCols = jHi - jLo + 1;
    const int64_t candidates = (iHi - iLo + 1) * candCols;
    // Beyond 2^44 candidates (frames and templates of millions of pixels on
    // both axes, a scan of years) the index would not fit the key.
    if (candidates > static_cast<int64_t>(kIndexMask)) return true;

    // Frame area the remaining candidates can touch, and its packed planes.
    const int64_t rowLo = std::max<int64_t>(0, y0 + iLo);
    const int64_t rowHi = std::min<int64_t>(fh - 1, y0 + iHi + 2 * (nsy - 1));
    const int64_t colLo = std::max<int64_t>(0, x0 + jLo);
    const int64_t colHi = std::min<int64_t>(fw - 1, x0 + jHi + 2 * (nsx - 1));
    const int64_t qLo = colLo >> 1, qHi = colHi >> 1;
    const int64_t planeStride = RoundUp(3 * (qHi - qLo + 1) + 1, kRowAlign);  // + PackRow's spill byte
    const int64_t planeRows = rowHi - rowLo + 1;
    const int64_t planeBytes = planeStride * planeRows;
    const int64_t templStride = RoundUp(3 * nsx, kRowAlign);
    const int64_t needed = 2 * planeBytes + templStride * nsy + kReadSlack;
    std::vector<uint8_t>& scratch = Scratch();
    if (static_cast<int64_t>(scratch.size()) < needed) scratch.resize(static_cast<size_t>(needed));
    uint8_t* const planes[2] = {scratch.data(), scratch.data() + planeBytes};
    uint8_t* const templPlane = scratch.data() + 2 * planeBytes;

    for (int64_t l = 0; l < nsy; ++l) {
        uint8_t* out = templPlane + l * templStride;
        for (int64_t k = 0; k < nsx; ++k) std::memcpy(out + 3 * k, PixelAt(templ, mx + 2 * k, my + 2 * l), 3);
    }

    const double comparisons = static_cast<double>(candidates) * static_cast<double>(nsx * nsy);
    const bool parallel = comparisons >= static_cast<double>(g_parallelMinWork.load(std::memory_order_relaxed));
    const int frameBytes = frame.GetBPP() / 8;

    // The best so far as one key, score above candidate index: the smallest
    // key is the smallest score, the earliest in scan order among equals.
    std::atomic<uint64_t> bestKey{kNoKey};
    const ScoreFn score = KernelFor(CurrentIsa());
    const bool reverse = g_reverseRows.load(std::memory_order_relaxed);

    // One team for the whole call: its threads pack the frame, wait for each
    // other, then take candidate rows one at a time.
#pragma omp parallel if (parallel)
    {
#pragma omp for schedule(static)
        for (int64_t y = rowLo; y <= rowHi; ++y) {
            const uint8_t* src = PixelAt(frame, 0, y);
            uint8_t* even = planes[0] + (y - rowLo) * planeStride;
            uint8_t* odd = planes[1] + (y - rowLo) * planeStride;
            PackRow(src, frameBytes, colLo, colHi, qLo, qHi, even, odd);
        }

#pragma omp for schedule(dynamic, 1)
        for (int64_t n = iLo; n <= iHi; ++n) {
            const int64_t i = reverse ? iHi - (n - iLo) : n;
            const int64_t rowStart = y0 + i;
            const Span ls = SampleSpan(rowStart, nsy, fh);
            if (ls.Empty()) continue;
            const int64_t sampleRows = ls.hi - ls.lo;
            const uint8_t* planeRow0 = planes[0] + (rowStart + 2 * ls.lo - rowLo) * planeStride;
            const uint8_t* planeRow1 = planeRow0 + planeBytes;
            const uint8_t* templRow = templPlane + ls.lo * templStride;
            for (int64_t j = jLo; j <= jHi; ++j) {
                const int64_t colStart = x0 + j;
                const Span ks = SampleSpan(colStart, nsx, fw);
                if (ks.Empty()) continue;
                const int64_t samples = (ks.hi - ks.lo) * sampleRows;
                const uint64_t index = static_cast<uint64_t>((i - iLo) * candCols + (j - jLo));
                // The candidate matters only if its key would be below the best:
                // a score below the best's, or equal to it and earlier in scan order.
                int64_t limit = kNoLimit;
                uint64_t key = bestKey.load(std::memory_order_relaxed);
                if (key != kNoKey) {
                    const int64_t bound =
                        static_cast<int64_t>(key >> kIndexBits) + ((key & kIndexMask) > index ? 1 : 0);
                    if (bound == 0) continue;  // nothing scores below 0
                    limit = bound * samples;
                }
                const uint8_t* f =
                    ((colStart & 1) ? planeRow1 : planeRow0) + 3 * ((colStart >> 1) + ks.lo - qLo);
                const int64_t sum = score(f, 2 * planeStride, templRow + 3 * ks.lo, templStride, sampleRows,
                                          3 * (ks.hi - ks.lo), limit);
                if (sum < 0) continue;
                const uint64_t mine = (static_cast<uint64_t>(sum / samples) << kIndexBits) | index;
                while (mine < key && !bestKey.compare_exchange_weak(key, mine, std::memory_order_relaxed)) {
                }
            }
        }
    }

    const uint64_t key = bestKey.load(std::memory_order_relaxed);
    if (key == kNoKey) return true;
    // Every examined candidate scores below the start value of the best
    // (template area times 765) once the template has two pixels, which it has
    // whenever any pixel is sampled; so the first minimum is the result.
    const int64_t index = static_cast<int64_t>(key & kIndexMask);
    examined = true;
    result.left = static_cast<int32_t>(search.left + jLo + index % candCols);
    result.top = static_cast<int32_t>(search.top + iLo + index / candCols);
    return true;
}
