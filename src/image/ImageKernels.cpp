/*
 * Builds the kernel tables once, on the first call, then returns the one for the requested set.
 */
#include "image/ImageKernels.h"

#include "common/KernelBuilds.h"

template <>
const ImageKernels& KernelsFor<ImageKernels>(Isa isa) {
    static const auto tables = MakeKernelTables<ImageKernels>([](ImageKernels& k, Isa set) {
        AddStretchKernels(k, set);
        AddBlendKernels(k, set);
    });
    return tables[static_cast<size_t>(isa)];
}
