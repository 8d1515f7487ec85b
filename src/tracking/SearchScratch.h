// The search's scratch memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// Scratch that only grows: the packed copies of the last calls. A large
// template needs about 10 MB; memory the process touches for the first time
// costs a page fault per page, which on virtual machines comes to tens of
// milliseconds for that much, so the scratch asks for huge pages (a few
// faults in all), is neither cleared nor copied when it grows, and grows by a
// quarter more than asked, so that a window moving to the frame's middle
// does not grow it again.
class ScratchBuffer {
public:
    // At least `bytes` of storage, or null when there is no memory for them.
    uint8_t* Reserve(int64_t bytes);

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> m_data;
    int64_t m_size = 0;
};

// The calling thread's scratch.
ScratchBuffer& Scratch();
