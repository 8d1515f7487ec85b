#include "tracking/SearchScratch.h"

#include <sys/mman.h>

#include <cstdlib>

uint8_t* ScratchBuffer::Reserve(int64_t bytes) {
    if (bytes > m_size) {
        constexpr size_t kHugePage = size_t{2} << 20;
        const size_t size = (static_cast<size_t>(bytes + bytes / 4) + kHugePage - 1) / kHugePage * kHugePage;
        m_data.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, size)));
        m_size = 0;
        if (!m_data) return nullptr;
        madvise(m_data.get(), size, MADV_HUGEPAGE);  // advice only: small pages if refused
        m_size = static_cast<int64_t>(size);
    }
    return m_data.get();
}

// One per thread: the scratch is a cache of memory, not state. Each search
// writes its copies afresh and no result depends on what the memory held
// before, so searches on different threads need no lock and share nothing.
ScratchBuffer& Scratch() {
    thread_local ScratchBuffer buffer;
    return buffer;
}
