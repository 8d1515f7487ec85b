// Where images get their pixel storage. The plain heap serves every image by
// default; a test hands its own allocator to the object whose images it
// watches, to count the storage they hold or to fail a chosen creation.
#pragma once

#include <cstddef>

class ImageAllocator {
public:
    virtual ~ImageAllocator() = default;
    // `bytes` of storage, zeroed when `cleared`; null when it cannot be had.
    // Any thread.
    virtual void* Allocate(size_t bytes, bool cleared);
    // Gives back storage that Allocate gave for the same `bytes`.
    virtual void Free(void* storage, size_t bytes);

    // The plain heap: this class's own behaviour, with no state.
    static ImageAllocator& Heap();
};
