// The nearest-neighbour stretch. It runs the kernels it is given, by default
// those of the processor (ImageKernels.h).
#pragma once

#include "image/CImage.h"
#include "image/ImageKernels.h"

// Nearest-neighbour stretch of the whole src onto (x, y, w, h) of dest. The
// destination pixel i takes source column floor(i * srcW / w), rows likewise.
void StretchImage(CImage& dest, int x, int y, int w, int h, const CImage& src,
                  const ImageKernels& kernels = ActiveKernels<ImageKernels>());

// Puts the stretch's kernels into the table of a set.
void AddStretchKernels(ImageKernels& k, Isa isa);
