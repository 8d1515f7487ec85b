// The sanitizer options of a fuzz target, whether ctest or a person starts it:
// included by each target's one source file.
#pragma once

// Any allocation above 2 GiB fails, as it fails on a machine with little
// memory or under an address-space limit: malloc returns null, so Qt's
// containers throw std::bad_alloc and the loader must fail like any failed
// load. Without the limit an untouched allocation of a length taken from a
// crafted header succeeds on one machine and fails on another. The largest
// the loader itself asks for is one picture at the image bound of 1 GiB.
// Allocations are traced through every frame, so that a leak's stack names
// the frames in Qt and the system libraries, which keep no frame pointers.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=2048:fast_unwind_on_malloc=0";
}
