/*
 * Decides whether the SSSE3 and AVX2 loops may run, from processor features read once and switches
 * read on every call.
 */
#include "common/Simd.h"

#include <atomic>

namespace {
std::atomic<bool> g_simdEnabled{true};
std::atomic<bool> g_avx2Enabled{true};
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

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("avx2");
    // Asking HasSsse3 makes SetSimdPathsEnabled(false) turn off AVX2 too, while the AVX2 switch
    // leaves SSSE3 alone.
    return supported && g_avx2Enabled.load(std::memory_order_relaxed) && HasSsse3();
#else
    return false;
#endif
}

void SetAvx2PathsEnabled(bool enabled) { g_avx2Enabled.store(enabled, std::memory_order_relaxed); }
