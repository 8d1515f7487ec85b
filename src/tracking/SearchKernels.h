// The template search's row kernels: the sums of absolute differences that
// score candidates and the block means that bound them, one version per
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/Isa.h"

namespace search_kernels {

// A kernel's answer once its total reaches the limit (a total of blocks may be
// negative, so no small value will do).
constexpr int64_t kReached = std::numeric_limits<int64_t>::min();
// Bytes read past the end of a run by the widest kernel (masked off).
constexpr int64_t kReadSlack = 64;

// Sums over `rows` runs of n bytes, frame runs fStride apart and template runs
// tStride apart, each run's sum of absolute differences times `scale` less
// `penalty` (1 and 0 for a candidate's exact sum; see BlocksReach for the
// others). Returns kReached as soon as the partial total reaches limit. May
// read up to kReadSlack bytes past the end of each run; those bytes do not
// count.
using ScoreFn = int64_t (*)(const uint8_t* f, ptrdiff_t fStride, const uint8_t* t, ptrdiff_t tStride, int64_t rows,
                            int64_t n, int64_t limit, int64_t scale, int64_t penalty);

// A row of block values (ReduceFn). For each position p in [0, n - 3) of a run of n
// 3-byte pixels: per channel, the floor of the mean of the 4 x 4 pixels
// p .. p + 3 of the four rows at src, src + rowStep, src + 2 rowStep and
// src + 3 rowStep. The value of p goes to dest + (p % 4) * spacing + 3 * (p / 4),
// so that blocks 4 positions apart lie side by side. vsum holds 3 n values
// and means 3 n + kMeansSlack bytes; each of the four runs at dest has room for
// 3 * ceil(n / 4) + kSpill bytes (values are moved as whole words and spill
// past their 3 bytes, into bytes the next value of the run overwrites).
using ReduceFn = void (*)(const uint8_t* src, ptrdiff_t rowStep, int64_t n, uint16_t* vsum, uint8_t* means,
                          uint8_t* dest, int64_t spacing);
constexpr int64_t kMeansSlack = 64;
constexpr int64_t kSpill = 4;

}  // namespace search_kernels

// The search's kernels for one instruction set.
struct SearchKernels {
    search_kernels::ScoreFn score;
    search_kernels::ReduceFn reduce;
};

// The table for a set holds the best kernel at or below it. Tables are built
// once and never change; a set the processor lacks (IsaSupported) must not be
// run.
template <>
const SearchKernels& KernelsFor<SearchKernels>(Isa isa);
