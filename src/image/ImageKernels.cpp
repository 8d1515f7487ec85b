#include "image/ImageKernels.h"

#include "common/KernelBuilds.h"
#include "image/Blend.h"
#include "image/Stretch.h"

template <>
const ImageKernels& KernelsFor<ImageKernels>(Isa isa) {
    static const auto tables = MakeKernelTables<ImageKernels>([](ImageKernels& k, Isa set) {
        AddStretchKernels(k, set);
        AddBlendKernels(k, set);
    });
    return tables[static_cast<size_t>(isa)];
}
