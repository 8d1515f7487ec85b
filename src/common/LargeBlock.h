// Storage for whole frames and other blocks of megabytes that row loops sweep
// every frame.
#pragma once

#include <cstddef>

// At least `bytes` bytes, zeroed when `zeroed` is set, or null when there is
// no memory for them; released with FreeLarge and the same size. A block of a
// huge page or more comes straight from the kernel (zeroed, its pages brought
// in only where the program touches it), starts on a huge-page boundary and
// asks for huge pages: a sweep over a frame that has left the caches then
// misses in the address translation once every 2 MB instead of once every
// 4 KB, and touching a fresh block faults once every 2 MB.
void* AllocateLarge(size_t bytes, bool zeroed);
void FreeLarge(void* block, size_t bytes);
