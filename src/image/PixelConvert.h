// Copies between images, converting pixel depths. They run the kernels they
// are given, by default those of the processor (ImageKernels.h).
#pragma once

#include "image/CImage.h"
#include "image/ImageKernels.h"

// Copies src to (x, y) of dest; same depths copy every byte, others convert.
void CopyImage(CImage& dest, int x, int y, const CImage& src,
               const ImageKernels& kernels = ActiveKernels<ImageKernels>());

// The picture of a 24- or 32-bit image as a new 24-bit bottom-up image (the
// bitmap layout that files take): blue, green and red of every pixel. False,
// with out empty, when there is no picture or no memory.
bool CopyToBitmap24(const CImage& src, CImage& out, const ImageKernels& kernels = ActiveKernels<ImageKernels>());
