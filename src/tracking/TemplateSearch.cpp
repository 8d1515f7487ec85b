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
// - The best so far is one shared key, score above scan position, lowered with
//   a compare-and-exchange: the smallest key is the first minimum in scan
//   order whatever the order the candidates were scored in. A candidate
//   matters only while it can still get below the key; as the score is
//   floor(sum / count), that is while its sum is below a limit (Evaluate), and
//   any lower bound of the sum that reaches the limit drops it. The first
//   minimum itself is never dropped, so the result is the plain loop's.
// - The stages of a call (Run): pack the frame and the template; score first
//   the candidates at the caller's last found place and the centred one, for a close
//   limit from the start; make block values, the means of 16 x 16 and of
//   4 x 4 samples at every place; then every candidate in turn meets three
//   lower bounds of growing cost, each summed row by row until it reaches the
//   limit: the coarse blocks' (a few rows drop most candidates), the fine
//   blocks', and last the exact sum itself (BlocksReach proves the bounds).
//   The cost per candidate is a few rows of blocks, not the template's area.
// - Candidate rows are handed to the threads one at a time, in any order.
//
// The row kernels are in SearchKernels.cpp, a table per instruction set, and
// the scratch in SearchScratch.cpp. The call's class stays whole in this file
// and local to it: the compiler then inlines the steps run per candidate
// (Evaluate, the block bound and the exact sum) into one another, which it
// does not for members shared between files.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tracking/SearchKernels.h"
#include "tracking/SearchScratch.h"
#include "tracking/TemplateSearch.h"

namespace {

using namespace search_kernels;

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
// Keys of the best candidate: score in the high bits, candidate index in the low.
constexpr int kIndexBits = 44;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
constexpr uint64_t kNoKey = std::numeric_limits<uint64_t>::max();
constexpr int64_t kRowAlign = 32;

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

// Splits columns colLo to colHi of one frame row into plane rows of the even
// and the odd columns, 3 bytes per pixel, pixel x at byte 3 * ((x >> 1) - qLo).
// Places outside the columns are zeroed. Whole pairs are moved as 4-byte
// words: a word read may take the byte after a pixel (row padding, or the
// image's slack after its last row), and the byte written past a plane row's
// last pixel lies inside its stride.
void PackRow(const uint8_t* src, int frameBytes, int64_t colLo, int64_t colHi, int64_t qLo, int64_t qHi, uint8_t* even,
             uint8_t* odd) {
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

// Block values of one block size, side x side samples, at every place of the
// frame's planes and of the template's samples. A block's value is, per
// channel, a floor of a mean that pins its exact sum A of the side^2 samples
// to [scale * value, scale * value + slack]. The values of the blocks that
// tile a candidate, `side` places apart, lie side by side: place q of a plane
// row is at (q % side) * seg + 3 * (q / side).
struct BlockLevel {
    int64_t side = 0, shift = 0;  // side = 1 << shift
    int64_t scale = 0, slack = 0;
    int64_t seg = 0, rowStride = 0;  // frame planes: one row per plane row
    int64_t templSeg = 0, templRowStride = 0;
    uint8_t* frame[2] = {nullptr, nullptr};
    uint8_t* templ = nullptr;
};

// One call's search: where its candidates lie, the packed copies of the frame
// and the template it compares, and the scoring of one candidate.
class Search {
public:
    Search(const RECT& search, const CImage& templ, const CImage& frame, const SearchOptions& options);
    // False when no candidate has a sample in the frame (or there are too many).
    bool HasCandidates() const { return m_has; }
    // The key of the first minimum, or kNoKey when no candidate was scored
    // or the search was told to stop.
    uint64_t Run();
    // The candidate's place: the frame pixel under the template's top-left.
    void Place(uint64_t key, RECT& result) const;

private:
    bool Layout();
    void Prepare(ReduceFn reduce) const;
    void PackFrameRow(int64_t y) const;
    void PackTemplateRow(int64_t l) const;
    void MakeFineFrameRow(int64_t row, int plane, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const;
    void MakeFineTemplateRow(int64_t l, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const;
    void MakeCoarseFrameRow(int64_t n, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const;
    void MakeCoarseTemplateRow(int64_t n, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const;
    void ScoreSeeds(std::atomic<uint64_t>& best, ScoreFn score) const;
    void Evaluate(int64_t i, int64_t j, std::atomic<uint64_t>& best, ScoreFn score) const;
    bool BlocksReach(const BlockLevel& level, int64_t i, int64_t j, Span ls, Span ks, int64_t limit,
                     ScoreFn score) const;
    int64_t BlockSum(const BlockLevel& level, int64_t i, int64_t j, Span ls, Span ks, int64_t limit, int64_t scale,
                     int64_t penalty, ScoreFn score) const;
    void ScoreAround(int64_t ci, int64_t cj, std::atomic<uint64_t>& best, ScoreFn score) const;
    void ScoreLikelyPlaces(std::atomic<uint64_t>& best, ScoreFn score) const;
    int64_t ExactSum(int64_t i, int64_t j, Span ls, Span ks, int64_t limit, ScoreFn score) const;

    bool Stopped() const { return m_options.stop != nullptr && m_options.stop->load(std::memory_order_relaxed); }

    const RECT m_s;
    const CImage& m_templ;
    const CImage& m_frame;
    const SearchOptions& m_options;
    const SearchKernels& m_kernels;
    bool m_has = false;
    int64_t m_tw, m_th, m_fw, m_fh, m_mx, m_my, m_nsx, m_nsy;
    // Candidate (i, j) samples frame rows m_y0 + i + 2l and columns m_x0 + j + 2k.
    int64_t m_y0 = 0, m_x0 = 0;
    int64_t m_iLo = 0, m_iHi = -1, m_jLo = 0, m_jHi = -1, m_candCols = 0;
    // The frame area the candidates touch; its columns as sample planes of
    // even and odd columns, plane position q being frame column 2 (m_qLo + q) + parity.
    int64_t m_rowLo = 0, m_rowHi = -1, m_colLo = 0, m_colHi = -1, m_qLo = 0, m_qHi = -1;
    int64_t m_planeStride = 0, m_planeRows = 0, m_planeBytes = 0, m_templStride = 0;
    int64_t m_workBytes = 0;
    uint8_t* m_planes[2] = {nullptr, nullptr};
    uint8_t* m_templPlane = nullptr;
    // Blocks of 4 x 4 samples, and of 16 x 16 made from them: the coarse give
    // the first and cheapest bound.
    BlockLevel m_fine, m_coarse;
    uint8_t* m_work = nullptr;  // one row's sums and means
};

Search::Search(const RECT& search, const CImage& templ, const CImage& frame, const SearchOptions& options)
    : m_s(search),
      m_templ(templ),
      m_frame(frame),
      m_options(options),
      m_kernels(options.kernels != nullptr ? *options.kernels : ActiveKernels<SearchKernels>()),
      m_tw(templ.GetWidth()),
      m_th(templ.GetHeight()),
      m_fw(frame.GetWidth()),
      m_fh(frame.GetHeight()),
      m_mx(m_tw / 6),
      m_my(m_th / 6),
      m_nsx(SampleCount(m_tw, m_mx)),
      m_nsy(SampleCount(m_th, m_my)) {
    const int64_t rows = (int64_t{search.bottom} - search.top) - m_th + 2 * m_my;
    const int64_t cols = (int64_t{search.right} - search.left) - m_tw + 2 * m_mx;
    if (rows <= 0 || cols <= 0 || m_nsx == 0 || m_nsy == 0) return;
    m_y0 = int64_t{search.top} + m_my;
    m_x0 = int64_t{search.left} + m_mx;
    // Candidates outside these ranges have no sample in the frame.
    m_iLo = std::max<int64_t>(0, -m_y0 - 2 * (m_nsy - 1));
    m_iHi = std::min<int64_t>(rows - 1, m_fh - 1 - m_y0);
    m_jLo = std::max<int64_t>(0, -m_x0 - 2 * (m_nsx - 1));
    m_jHi = std::min<int64_t>(cols - 1, m_fw - 1 - m_x0);
    if (m_iLo > m_iHi || m_jLo > m_jHi) return;
    m_candCols = m_jHi - m_jLo + 1;
    // Beyond 2^44 candidates (frames and templates of millions of pixels on
    // both axes, a scan of years) the index would not fit the key.
    if ((m_iHi - m_iLo + 1) * m_candCols > static_cast<int64_t>(kIndexMask)) return;
    m_rowLo = std::max<int64_t>(0, m_y0 + m_iLo);
    m_rowHi = std::min<int64_t>(m_fh - 1, m_y0 + m_iHi + 2 * (m_nsy - 1));
    m_colLo = std::max<int64_t>(0, m_x0 + m_jLo);
    m_colHi = std::min<int64_t>(m_fw - 1, m_x0 + m_jHi + 2 * (m_nsx - 1));
    m_qLo = m_colLo >> 1;
    m_qHi = m_colHi >> 1;
    m_has = true;
}

// Places the packed copies in the scratch; false when there is no memory for them.
bool Search::Layout() {
    const int64_t planeWidth = m_qHi - m_qLo + 1;
    m_planeStride = RoundUp(3 * planeWidth + 1, kRowAlign);  // + PackRow's spill byte
    m_planeRows = m_rowHi - m_rowLo + 1;
    m_planeBytes = m_planeStride * m_planeRows;
    m_templStride = RoundUp(3 * m_nsx, kRowAlign);
    auto shape = [&](BlockLevel& level, int64_t shift) {
        const int64_t side = int64_t{1} << shift;
        level.side = side;
        level.shift = shift;
        level.seg = RoundUp(3 * ((planeWidth + side - 1) / side) + kSpill, kRowAlign);
        level.rowStride = side * level.seg;
        level.templSeg = RoundUp(3 * ((m_nsx + side - 1) / side) + kSpill, kRowAlign);
        level.templRowStride = side * level.templSeg;
    };
    // A fine value is floor(A / 16): A lies in [16 v, 16 v + 15].
    shape(m_fine, 2);
    m_fine.scale = 16;
    m_fine.slack = 15;
    // A coarse value is the floor of the mean of 16 fine values f_b of the
    // 4 x 4 fine blocks it covers: their sum lies in [16 v, 16 v + 15], and
    // each A_b in [16 f_b, 16 f_b + 15], so A lies in [256 v, 256 v + 480].
    shape(m_coarse, 4);
    m_coarse.scale = 256;
    m_coarse.slack = 480;
    const int64_t widest = std::max(planeWidth, m_nsx);
    m_workBytes = RoundUp(6 * widest, kRowAlign) + RoundUp(3 * widest + kMeansSlack, kRowAlign);

    const int64_t needed = 2 * m_planeBytes + m_templStride * m_nsy +
                           2 * (m_fine.rowStride + m_coarse.rowStride) * m_planeRows +
                           (m_fine.templRowStride + m_coarse.templRowStride) * m_nsy + m_workBytes + kReadSlack;
    uint8_t* next = Scratch().Reserve(needed);
    if (next == nullptr) return false;
    auto take = [&next](int64_t bytes) {
        uint8_t* p = next;
        next += bytes;
        return p;
    };
    m_planes[0] = take(m_planeBytes);
    m_planes[1] = take(m_planeBytes);
    m_templPlane = take(m_templStride * m_nsy);
    for (BlockLevel* level : {&m_fine, &m_coarse}) {
        level->frame[0] = take(level->rowStride * m_planeRows);
        level->frame[1] = take(level->rowStride * m_planeRows);
        level->templ = take(level->templRowStride * m_nsy);
    }
    m_work = take(m_workBytes);
    return true;
}

void Search::PackFrameRow(int64_t y) const {
    const uint8_t* src = PixelAt(m_frame, 0, y);
    const int64_t offset = (y - m_rowLo) * m_planeStride;
    PackRow(src, m_frame.GetBPP() / 8, m_colLo, m_colHi, m_qLo, m_qHi, m_planes[0] + offset, m_planes[1] + offset);
}

void Search::PackTemplateRow(int64_t l) const {
    uint8_t* out = m_templPlane + l * m_templStride;
    for (int64_t k = 0; k < m_nsx; ++k) std::memcpy(out + 3 * k, PixelAt(m_templ, m_mx + 2 * k, m_my + 2 * l), 3);
}

// Fine block rows start at every plane row whose block (4 sample rows, every
// second frame row) lies in the plane, that is below m_planeRows - 6.
void Search::MakeFineFrameRow(int64_t row, int plane, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const {
    reduce(m_planes[plane] + row * m_planeStride, 2 * m_planeStride, m_qHi - m_qLo + 1, vsum, means,
           m_fine.frame[plane] + row * m_fine.rowStride, m_fine.seg);
}

void Search::MakeFineTemplateRow(int64_t l, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const {
    reduce(m_templPlane + l * m_templStride, m_templStride, m_nsx, vsum, means,
           m_fine.templ + l * m_fine.templRowStride, m_fine.templSeg);
}

// Coarse blocks from fine ones 4 places and 4 sample rows apart: in a run of
// fine values (one residue of the place modulo 4) they are neighbours, and
// the run's place p becomes coarse residue (run + 4 (p % 4)). n counts the
// plane rows whose coarse block lies in the plane (below m_planeRows - 30),
// for both planes and the four runs.
void Search::MakeCoarseFrameRow(int64_t n, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const {
    const int64_t run = n & 3, plane = (n >> 2) & 1, row = n >> 3;
    const int64_t fineCount = m_qHi - m_qLo + 1 - 3;  // places with a fine block
    reduce(m_fine.frame[plane] + row * m_fine.rowStride + run * m_fine.seg, 8 * m_fine.rowStride,
           (fineCount - run + 3) / 4, vsum, means,
           m_coarse.frame[plane] + row * m_coarse.rowStride + run * m_coarse.seg, 4 * m_coarse.seg);
}

void Search::MakeCoarseTemplateRow(int64_t n, uint16_t* vsum, uint8_t* means, ReduceFn reduce) const {
    const int64_t run = n & 3, l = n >> 2;
    const int64_t fineCount = m_nsx - 3;
    reduce(m_fine.templ + l * m_fine.templRowStride + run * m_fine.templSeg, 4 * m_fine.templRowStride,
           (fineCount - run + 3) / 4, vsum, means,
           m_coarse.templ + l * m_coarse.templRowStride + run * m_coarse.templSeg, 4 * m_coarse.templSeg);
}

// The exact sum of absolute differences over the candidate's in-frame samples,
// or kReached once it reaches limit. The in-frame samples are the sample columns ks
// of the sample rows ls; in the frame they are every second pixel of every
// second row, that is a run of whole pixels of one plane per sample row.
int64_t Search::ExactSum(int64_t i, int64_t j, Span ls, Span ks, int64_t limit, ScoreFn score) const {
    const int64_t x = m_x0 + j + 2 * ks.lo;
    const uint8_t* f = m_planes[x & 1] + (m_y0 + i + 2 * ls.lo - m_rowLo) * m_planeStride + 3 * ((x >> 1) - m_qLo);
    const uint8_t* t = m_templPlane + ls.lo * m_templStride + 3 * ks.lo;
    return score(f, 2 * m_planeStride, t, m_templStride, ls.hi - ls.lo, 3 * (ks.hi - ks.lo), limit, 1, 0);
}

// Whether a lower bound of the candidate's exact sum reaches limit, from the
// level's block values. The in-frame samples are tiled from their first one
// with blocks (the rest, fewer than a block's side of columns and of rows, is
// left out: a sum of absolute differences over fewer samples is no larger).
// For one block and channel, with AF and AT the exact sums of the frame's and
// the template's samples and mF, mT their block values (AF in
// [scale mF, scale mF + slack], AT likewise):
//   sum over the block of |F - T| >= |AF - AT|        (triangle inequality)
//                                 >= scale |mF - mT| - slack.
// Adding over the channels and the blocks of the rows of blocks seen so far:
//   exact sum >= scale * (sum of |mF - mT|) - 3 slack (blocks per row) (rows seen),
// which is what the kernel adds up. Each row only adds to the lower bound of
// the exact sum, so the candidate can go as soon as the partial bound reaches
// limit.
bool Search::BlocksReach(const BlockLevel& level, int64_t i, int64_t j, Span ls, Span ks, int64_t limit,
                         ScoreFn score) const {
    const int64_t bx = (ks.hi - ks.lo) >> level.shift, by = (ls.hi - ls.lo) >> level.shift;
    if (bx == 0 || by == 0) return false;
    return BlockSum(level, i, j, ls, ks, limit, level.scale, 3 * level.slack * bx, score) == kReached;
}

// The kernel's sum over the candidate's tiling blocks of the level (see
// BlocksReach), each row's sum times scale less penalty; kReached once it
// reaches limit. The candidate has at least one whole block.
int64_t Search::BlockSum(const BlockLevel& level, int64_t i, int64_t j, Span ls, Span ks, int64_t limit, int64_t scale,
                         int64_t penalty, ScoreFn score) const {
    const int64_t side = level.side, shift = level.shift, mask = side - 1;
    const int64_t bx = (ks.hi - ks.lo) >> shift, by = (ls.hi - ls.lo) >> shift;
    const int64_t x = m_x0 + j + 2 * ks.lo;
    const int64_t q = (x >> 1) - m_qLo;  // not negative: the sample lies in the planes
    const uint8_t* f = level.frame[x & 1] + (m_y0 + i + 2 * ls.lo - m_rowLo) * level.rowStride +
                       (q & mask) * level.seg + 3 * (q >> shift);
    const uint8_t* t = level.templ + ls.lo * level.templRowStride + (ks.lo & mask) * level.templSeg +
                       3 * (ks.lo >> shift);
    return score(f, 2 * side * level.rowStride, t, side * level.templRowStride, by, 3 * bx, limit, scale, penalty);
}

// Scores candidate (i, j) if it can still beat the best key, and lowers the
// best key to its own if that is smaller.
//
// The best so far is one key, score above candidate index: the smallest key is
// the smallest score, the earliest in scan order among equals, whatever order
// the candidates are scored in. The candidate matters only if its key would be
// below the best: a score below the best's, or equal to it and earlier in scan
// order, that is a score below `bound`. As score = floor(sum / samples) and
// bound is an integer, score < bound exactly when sum < bound * samples: any
// lower bound of sum that reaches bound * samples drops the candidate, and the
// first minimum itself is never dropped.
void Search::Evaluate(int64_t i, int64_t j, std::atomic<uint64_t>& best, ScoreFn score) const {
    const Span ls = SampleSpan(m_y0 + i, m_nsy, m_fh);
    const Span ks = SampleSpan(m_x0 + j, m_nsx, m_fw);
    if (ls.Empty() || ks.Empty()) return;
    const int64_t samples = (ks.hi - ks.lo) * (ls.hi - ls.lo);
    const uint64_t index = static_cast<uint64_t>((i - m_iLo) * m_candCols + (j - m_jLo));
    int64_t limit = kNoLimit;
    uint64_t key = best.load(std::memory_order_relaxed);
    if (key != kNoKey) {
        const int64_t bound = static_cast<int64_t>(key >> kIndexBits) + ((key & kIndexMask) > index ? 1 : 0);
        if (bound == 0) return;  // nothing scores below 0
        limit = bound * samples;
        if (BlocksReach(m_coarse, i, j, ls, ks, limit, score)) return;
        if (BlocksReach(m_fine, i, j, ls, ks, limit, score)) return;
    }
    const int64_t sum = ExactSum(i, j, ls, ks, limit, score);
    if (sum == kReached) return;
    const uint64_t mine = (static_cast<uint64_t>(sum / samples) << kIndexBits) | index;
    while (mine < key && !best.compare_exchange_weak(key, mine, std::memory_order_relaxed)) {
    }
}

// Scores the candidate (ci, cj) and its eight neighbours, where they exist.
void Search::ScoreAround(int64_t ci, int64_t cj, std::atomic<uint64_t>& best, ScoreFn score) const {
    for (int64_t i = std::max(ci - 1, m_iLo); i <= std::min(ci + 1, m_iHi); ++i) {
        for (int64_t j = std::max(cj - 1, m_jLo); j <= std::min(cj + 1, m_jHi); ++j) Evaluate(i, j, best, score);
    }
}

// Scores first the candidates most likely to be the best: the place of the last
// search, the template centred in the window, and the places that look most
// alike in the coarse blocks, each with its neighbours. The bound they give
// lets most other candidates go after a few rows of blocks.
void Search::ScoreSeeds(std::atomic<uint64_t>& best, ScoreFn score) const {
    const SearchHint* hint = m_options.hint;
    if (hint != nullptr && hint->valid) ScoreAround(hint->top - m_s.top, hint->left - m_s.left, best, score);
    ScoreAround(((int64_t{m_s.bottom} - m_s.top) - m_th) / 2, ((int64_t{m_s.right} - m_s.left) - m_tw) / 2, best,
                score);
    ScoreLikelyPlaces(best, score);
}

// For content that moved further than a neighbour since the last search (a
// fast move, or frames that went by unsearched): on a grid of candidates 3
// apart, so that nearly every candidate is a grid point's neighbour, the mean
// difference of the coarse block values (each the mean of 256 samples) points
// at the few places worth scoring first. Without them the first bound can be
// loose, and a 1000-pixel template then costs ten times as long.
void Search::ScoreLikelyPlaces(std::atomic<uint64_t>& best, ScoreFn score) const {
    struct Likely {
        int64_t sum = -1, blocks = 0, i = 0, j = 0;  // sum / blocks: the mean difference
    };
    constexpr int kCount = 3;
    Likely likely[kCount];
    const int64_t shift = m_coarse.shift;
    for (int64_t i = m_iLo + 1; i <= m_iHi; i += 3) {
        const Span ls = SampleSpan(m_y0 + i, m_nsy, m_fh);
        const int64_t by = (ls.hi - ls.lo) >> shift;
        if (by == 0) continue;
        for (int64_t j = m_jLo + 1; j <= m_jHi; j += 3) {
            const Span ks = SampleSpan(m_x0 + j, m_nsx, m_fw);
            const int64_t blocks = by * ((ks.hi - ks.lo) >> shift);
            if (blocks == 0) continue;
            Likely place{BlockSum(m_coarse, i, j, ls, ks, kNoLimit, 1, 0, score), blocks, i, j};
            // Kept in order, most alike first.
            for (Likely& l : likely) {
                if (l.sum < 0 || place.sum * l.blocks < l.sum * place.blocks) std::swap(place, l);
                if (place.sum < 0) break;
            }
        }
    }
    for (const Likely& l : likely) {
        if (l.sum >= 0) ScoreAround(l.i, l.j, best, score);
    }
}

uint64_t Search::Run() {
    // Without memory for the copies nothing is examined and the overlay stays.
    if (!Layout()) return kNoKey;
    const ScoreFn score = m_kernels.score;
    Prepare(m_kernels.reduce);
    std::atomic<uint64_t> best{kNoKey};
    ScoreSeeds(best, score);

    // The candidate rows go to the threads one at a time, as they ask: a
    // thread the system holds back (the machine is shared with the camera's
    // decoding) delays the others by one row at most, and the threads meet
    // only once, at the end. The preparation above is mostly memory traffic
    // and runs on the calling thread, which spares the meetings between its
    // steps.
    const double comparisons = static_cast<double>((m_iHi - m_iLo + 1) * m_candCols) *
                               static_cast<double>(m_nsx * m_nsy);
    const bool parallel = comparisons >= static_cast<double>(m_options.parallelMinWork);
    const bool reverse = m_options.reverseRows;
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (int64_t n = m_iLo; n <= m_iHi; ++n) {
        if (Stopped()) continue;  // the rows left pass through at once
        const int64_t i = reverse ? m_iHi - (n - m_iLo) : n;
        for (int64_t j = m_jLo; j <= m_jHi; ++j) Evaluate(i, j, best, score);
    }
    return Stopped() ? kNoKey : best.load(std::memory_order_relaxed);
}

// Packs the frame and the template, then makes the fine block values from the
// packed samples and the coarse ones from the fine.
void Search::Prepare(ReduceFn reduce) const {
    uint16_t* vsum = reinterpret_cast<uint16_t*>(m_work);
    uint8_t* means = m_work + RoundUp(6 * std::max(m_qHi - m_qLo + 1, m_nsx), kRowAlign);
    for (int64_t y = m_rowLo; y <= m_rowHi; ++y) PackFrameRow(y);
    for (int64_t l = 0; l < m_nsy; ++l) PackTemplateRow(l);
    for (int64_t row = 0; row < m_planeRows - 6; ++row) {
        for (int plane = 0; plane < 2; ++plane) MakeFineFrameRow(row, plane, vsum, means, reduce);
    }
    for (int64_t l = 0; l < m_nsy - 3; ++l) MakeFineTemplateRow(l, vsum, means, reduce);
    for (int64_t n = 0; n < 8 * (m_planeRows - 30); ++n) MakeCoarseFrameRow(n, vsum, means, reduce);
    for (int64_t n = 0; n < 4 * (m_nsy - 15); ++n) MakeCoarseTemplateRow(n, vsum, means, reduce);
}

void Search::Place(uint64_t key, RECT& result) const {
    const int64_t index = static_cast<int64_t>(key & kIndexMask);
    result.left = static_cast<int32_t>(m_s.left + m_jLo + index % m_candCols);
    result.top = static_cast<int32_t>(m_s.top + m_iLo + index / m_candCols);
}

}  // namespace

// Most candidates go after a few rows of blocks, so a search does far less
// than its count of comparisons suggests: below about 10^9 (a 200-pixel
// template) threads cost more than they save. With two processors or fewer,
// one of them is busy decoding the camera's frames, and a second search
// thread waiting for the first spins on the processor the first needs: the
// search then runs on the painter's thread alone (measured on two processors
// with other work running: a 1000-pixel template in 16 ms on one thread,
// 29 ms on two).
int64_t DefaultSearchParallelMinWork() {
    static const int64_t minWork = omp_get_num_procs() > 2 ? int64_t{1} << 30 : std::numeric_limits<int64_t>::max();
    return minWork;
}

bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result) {
    bool examined = false;
    return FindTemplate(search, templ, frame, result, examined);
}

bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result, bool& examined,
                  const SearchOptions& options) {
    examined = false;
    if (frame.IsNull() || templ.IsNull()) return false;
    // Only blue-green-red pixels can be compared.
    if (frame.GetBPP() < 24 || templ.GetBPP() < 24) return false;

    Search s(search, templ, frame, options);
    if (!s.HasCandidates()) return true;
    const uint64_t key = s.Run();
    // Every examined candidate scores below the start value of the best
    // (template area times 765) once the template has two pixels, which it has
    // whenever any pixel is sampled; so the first minimum is the result.
    if (key == kNoKey) return true;
    examined = true;
    s.Place(key, result);
    if (options.hint != nullptr) *options.hint = {true, result.left, result.top};
    return true;
}
