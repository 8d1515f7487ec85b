// Row kernels written once as a plain loop and compiled again for the wider
// instruction sets, where the compiler vectorises them with those sets'
// registers; each build goes into the kernel table of its set (Isa.h).
//
// The core modules are compiled with -ffp-contract=off, and a target
// attribute leaves that alone: the AVX-512 builds may use fused multiply-add
// instructions (GCC's AVX-512 implies FMA), yet no multiply and add written
// apart is fused, so every build rounds as the plain one does.
#pragma once

#include <array>
#include <cstddef>

#include "common/Isa.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define MIRASOKU_X86_KERNELS 1
#define MIRASOKU_TARGET_SSSE3 __attribute__((target("ssse3")))
#define MIRASOKU_TARGET_AVX2 __attribute__((target("avx2")))
#define MIRASOKU_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#else
#define MIRASOKU_X86_KERNELS 0
#endif

// A plain loop that LoopBuilds compiles for several sets: inlined into each.
#define MIRASOKU_LOOP __attribute__((always_inline)) inline

// The builds of the plain loop Body, one function per set.
template <auto Body>
struct LoopBuilds;

template <class R, class... A, R (*Body)(A...)>
struct LoopBuilds<Body> {
    static R Plain(A... a) { return Body(a...); }
#if MIRASOKU_X86_KERNELS
    MIRASOKU_TARGET_AVX2 static R Avx2(A... a) { return Body(a...); }
    MIRASOKU_TARGET_AVX512 static R Avx512(A... a) { return Body(a...); }
#endif
};

inline constexpr Isa kAllIsas[] = {Isa::Plain, Isa::Ssse3, Isa::Avx2, Isa::Avx512};

// A module's tables for every set, made once by fill(table, isa): each
// fill starts from the plain kernels and puts in those of each set up to
// isa, so a table holds the best kernel at or below its set.
template <class Table, class Fill>
std::array<Table, std::size(kAllIsas)> MakeKernelTables(Fill fill) {
    std::array<Table, std::size(kAllIsas)> tables{};
    for (const Isa isa : kAllIsas) fill(tables[static_cast<size_t>(isa)], isa);
    return tables;
}
