#include "common/Simd.h"

#include <atomic>

namespace {
std::atomic<bool> g_simdEnabled{true};
}

bool HasSsse3() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported && g_simdEnabled.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void SetSimdPathsEnabled(bool enabled) { g_simdEnabled.store(enabled, std::memory_order_relaxed); }
