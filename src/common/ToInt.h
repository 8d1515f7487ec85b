// Conversions of a floating-point value to an int that are defined for every
// value, NaN and the infinities included. A conversion whose value lies
// outside the int's range is undefined behaviour, whatever the processor
// gives for it, so the value is held within the range in floating point
// first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// v truncated toward zero and held within [lo, hi]; NaN gives the value of
// that range nearest to 0.
inline int32_t TruncToInt(double v, int32_t lo = std::numeric_limits<int32_t>::min(),
                          int32_t hi = std::numeric_limits<int32_t>::max()) {
    if (std::isnan(v)) return std::clamp<int32_t>(0, lo, hi);
    return static_cast<int32_t>(std::clamp(v, double(lo), double(hi)));
}
