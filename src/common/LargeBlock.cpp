#include "common/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;

// Under AddressSanitizer every block comes from the allocator, which guards
// its ends.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

bool Mapped(size_t bytes) { return kMapLargeBlocks && bytes >= kHugePage; }

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* AllocateLarge(size_t bytes, bool zeroed) {
    if (!Mapped(bytes)) return zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t size = MappedSize(bytes);
    // Map one huge page more than needed and give back the ends around the
    // first aligned stretch.
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > start) munmap(mapped, aligned - start);
    const size_t tail = start + size + kHugePage - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: small pages if refused
    return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* block, size_t bytes) {
    if (block == nullptr) return;
    if (!Mapped(bytes)) {
        std::free(block);
        return;
    }
    munmap(block, MappedSize(bytes));
}
