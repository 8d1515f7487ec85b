// The template search and how it runs. Whatever is chosen here, the search
// finds the same place: the options only change how fast.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/CImage.h"
#include "image/Draw.h"
#include "stage/OverlayStage.h"

struct SearchKernels;

// Searches with fewer sample comparisons than this run on one thread (the
// program's choice for this machine).
int64_t DefaultSearchParallelMinWork();

struct SearchOptions {
    // The row kernels; null takes the table for this processor.
    const SearchKernels* kernels = nullptr;
    // Searches with fewer sample comparisons than this run on one thread.
    int64_t parallelMinWork = DefaultSearchParallelMinWork();
    // Scores the candidate rows from the last to the first, so that tests can
    // show the result does not depend on the order.
    bool reverseRows = false;
    // The caller's last found place: scored first and replaced by the place
    // found (whoever searches frame after frame keeps one); null for none.
    SearchHint* hint = nullptr;
    // A search whose flag is set while it runs ends soon after and examines
    // nothing.
    const std::atomic<bool>* stop = nullptr;
};

// Searches frame within search for the best place of templ; writes only
// result.left and result.top, and nothing when no candidate was examined.
// False when either image is empty (or has no blue-green-red pixels, below
// 24 bits).
bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result);
// The same, also telling whether any candidate was examined (and so whether
// result was written), run with `options`.
bool FindTemplate(const RECT& search, const CImage& templ, const CImage& frame, RECT& result, bool& examined,
                  const SearchOptions& options = {});
