// Benchmarks of one instruction set's kernel table take the set's number as
// their argument (0 plain, 1 SSSE3, 2 AVX2, 3 AVX-512) and name it in their
// label; a set this processor lacks is skipped.
#pragma once

#include <benchmark/benchmark.h>

#include "common/Isa.h"

inline void EverySet(benchmark::internal::Benchmark* b) {
    for (const Isa isa : {Isa::Plain, Isa::Ssse3, Isa::Avx2, Isa::Avx512}) b->Arg(static_cast<int>(isa));
}

// The set of the benchmark's argument; false, the run skipped, when the
// processor lacks it.
inline bool SetOf(benchmark::State& state, Isa& isa) {
    isa = static_cast<Isa>(state.range(0));
    state.SetLabel(IsaName(isa));
    if (IsaSupported(isa)) return true;
    state.SkipWithError("the processor lacks this instruction set");
    return false;
}
