/*
 * Boils the processor's features down once to a single rank, from Plain up to Avx512, and answers
 * support questions by comparing ranks, so the enum's order carries meaning.
 */
#include "common/Isa.h"

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
Isa ReadIsa() {
    __builtin_cpu_init();
    // The AVX-512 kernels are compiled for all four features, so a processor with avx512f but not
    // avx512vl gets Avx2 or lower.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx2"))
        return Isa::Avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
    if (__builtin_cpu_supports("ssse3")) return Isa::Ssse3;
    return Isa::Plain;
}
#else
Isa ReadIsa() { return Isa::Plain; }
#endif

}  // namespace

Isa DetectedIsa() {
    static const Isa detected = ReadIsa();
    return detected;
}

// With Ssse3 detected, Ssse3 passes as 1 <= 1 and Avx2 fails as 2 <= 1.
bool IsaSupported(Isa isa) { return static_cast<int>(isa) <= static_cast<int>(DetectedIsa()); }

std::vector<Isa> SupportedIsas() {
    std::vector<Isa> isas;
    for (Isa isa : {Isa::Plain, Isa::Ssse3, Isa::Avx2, Isa::Avx512})
        if (IsaSupported(isa)) isas.push_back(isa);
    return isas;
}

const char* IsaName(Isa isa) {
    switch (isa) {
        case Isa::Plain: return "plain";
        case Isa::Ssse3: return "ssse3";
        case Isa::Avx2: return "avx2";
        case Isa::Avx512: return "avx512";
    }
    return "?";
}
