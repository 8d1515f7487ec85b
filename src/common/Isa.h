// The instruction sets the program has row kernels for, and the one this
// processor runs. Each module that has row kernels keeps one table of them
// per instruction set; a table takes the best kernel at or below its set, so
// every table is complete (the plain loops are the end of the chain).
#pragma once

#include <vector>

enum class Isa { Plain, Ssse3, Avx2, Avx512 };

// The best set this processor runs, read once from its features.
Isa DetectedIsa();
bool IsaSupported(Isa isa);
// Every supported set from Plain up, for tests and benchmarks to walk.
std::vector<Isa> SupportedIsas();
const char* IsaName(Isa isa);

// A module's kernel table for a given set. Each module specialises this for
// its own table type; code that is not told which table to use takes
// ActiveKernels, the table for the processor.
template <class Table>
const Table& KernelsFor(Isa isa);

template <class Table>
const Table& ActiveKernels() {
    return KernelsFor<Table>(DetectedIsa());
}
