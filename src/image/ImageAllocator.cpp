/*
 * Serves image storage from the C heap; calloc zeroes cleared requests, and Free ignores the size.
 */
#include "image/ImageAllocator.h"

#include <cstdlib>

void* ImageAllocator::Allocate(size_t bytes, bool cleared) {
    return cleared ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void ImageAllocator::Free(void* storage, size_t /*bytes*/) { std::free(storage); }

ImageAllocator& ImageAllocator::Heap() {
    static ImageAllocator heap;
    return heap;
}
