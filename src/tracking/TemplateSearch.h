// Controls of the template search's fast paths for tests and benchmarks. The
// search gives the same result whichever is chosen.
#pragma once

#include <cstdint>

enum class SearchIsa { Portable, Sse2, Avx2 };

// The instruction set the search uses; by default the best the processor has.
SearchIsa GetSearchIsa();
// Forces an instruction set; false (and no change) when the processor lacks it.
bool SetSearchIsa(SearchIsa isa);

// Searches with fewer sample comparisons than this run on one thread; returns
// the previous value.
int64_t SetSearchParallelMinWork(int64_t comparisons);

// Scores the candidate rows from the last to the first, so that tests can show
// the result does not depend on the order; returns the previous setting.
bool SetSearchReverseRows(bool reverse);
