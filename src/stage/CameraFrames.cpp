#include "stage/CameraFrames.h"

#include <cassert>

namespace {

// Everything the threads agree on is one 64-bit word, changed by
// compare-and-exchange (holds are released by a subtraction):
//   bits 0-1   the newest published image, kNone for none
//   bits 2-3   the image the capture thread is writing, kNone for none
//   bit  4     the newest image has been taken by a reader
//   bit  5     the image being written is the newest, withdrawn (bit 4 still
//              tells whether a reader took it); abandoned, it is the newest again
//   bits 8-15, 16-23, 24-31   how many holds each image has
constexpr uint64_t kNone = 3;
constexpr uint64_t kTakenBit = uint64_t{1} << 4;
constexpr uint64_t kWithdrawnBit = uint64_t{1} << 5;

constexpr uint64_t Newest(uint64_t s) { return s & 3; }
constexpr uint64_t Writing(uint64_t s) { return (s >> 2) & 3; }
constexpr uint64_t WithNewest(uint64_t s, uint64_t i) { return (s & ~uint64_t{3}) | i; }
constexpr uint64_t WithWriting(uint64_t s, uint64_t i) { return (s & ~uint64_t{3 << 2}) | (i << 2); }
constexpr int HoldShift(uint64_t i) { return 8 + 8 * static_cast<int>(i); }
constexpr uint64_t OneHold(uint64_t i) { return uint64_t{1} << HoldShift(i); }
constexpr uint64_t Holds(uint64_t s, uint64_t i) { return (s >> HoldShift(i)) & 0xFF; }

}  // namespace

struct CameraFrames::Block {
    CImage images[kImages];
    // Written by the capture thread before it publishes the image, read by
    // readers after they took it: the word's release and acquire order them.
    uint64_t serial[kImages] = {};
    int64_t clock[kImages] = {};
    std::atomic<uint64_t> state{kNone | (kNone << 2)};
    std::atomic<uint64_t> newestSerial{0};
    uint64_t written = 0;  // frames published so far (capture thread)
    int width = 0, height = 0;

    // A hold of the newest image; -1 when there is none. `keep` is an image
    // the caller holds and gives up in the same step, or -1.
    int TakeNewest(int keep) {
        uint64_t s = state.load(std::memory_order_relaxed);
        for (;;) {
            const uint64_t i = Newest(s);
            if (i == kNone) return -1;
            uint64_t next = (s + OneHold(i)) | kTakenBit;
            if (keep >= 0) next -= OneHold(static_cast<uint64_t>(keep));
            if (state.compare_exchange_weak(s, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
                return static_cast<int>(i);
            }
        }
    }

    void Release(int i) { state.fetch_sub(OneHold(static_cast<uint64_t>(i)), std::memory_order_release); }
};

CameraFrames::Hold::Hold(Hold&& other) noexcept : m_block(std::move(other.m_block)), m_index(other.m_index) {}

CameraFrames::Hold& CameraFrames::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        Reset();
        m_block = std::move(other.m_block);
        m_index = other.m_index;
    }
    return *this;
}

void CameraFrames::Hold::Reset() {
    if (m_block) m_block->Release(m_index);
    m_block.reset();
}

const CImage& CameraFrames::Hold::Image() const {
    static const CImage none;
    return m_block ? m_block->images[m_index] : none;
}

uint64_t CameraFrames::Hold::Serial() const { return m_block ? m_block->serial[m_index] : 0; }

int64_t CameraFrames::Hold::Clock() const { return m_block ? m_block->clock[m_index] : 0; }

CameraFrames::CameraFrames(ImageAllocator* allocator) : m_allocator(allocator) {}
CameraFrames::~CameraFrames() = default;

bool CameraFrames::Create(int width, int height) {
    Destroy();
    auto block = std::make_shared<Block>();
    for (CImage& image : block->images) {
        image.SetAllocator(m_allocator);
        if (!image.Create(width, height, 24)) return false;
    }
    block->width = width;
    block->height = height < 0 ? -height : height;
    block->written = m_lastSerial;
    block->serial[0] = m_lastSerial;
    block->newestSerial.store(m_lastSerial, std::memory_order_relaxed);
    block->state.store(WithNewest(block->state.load(), 0), std::memory_order_release);
    m_block = std::move(block);
    m_current = Hold(m_block, m_block->TakeNewest(-1));
    return true;
}

void CameraFrames::Destroy() {
    if (m_block) m_lastSerial = m_block->written;
    m_current.Reset();
    m_block.reset();
}

bool CameraFrames::IsNull() const { return m_block == nullptr; }
int CameraFrames::Width() const { return m_block ? m_block->width : 0; }
int CameraFrames::Height() const { return m_block ? m_block->height : 0; }
uint64_t CameraFrames::Generation() const { return m_block ? m_block->images[0].Generation() : 0; }

CImage* CameraFrames::BeginFrame(FrameCheck check) {
    Block* b = m_block.get();
    if (b == nullptr) return nullptr;
    const bool mayTakeNewest = check == FrameCheck::BeforeWriting;
    uint64_t s = b->state.load(std::memory_order_relaxed);
    for (;;) {
        if (Writing(s) != kNone) {  // begun and not yet published
            if ((s & kWithdrawnBit) != 0 && !mayTakeNewest) return nullptr;
            return &b->images[Writing(s)];
        }
        uint64_t free = kNone;
        for (uint64_t i = 0; i < kImages && free == kNone; ++i) {
            if (i != Newest(s) && Holds(s, i) == 0) free = i;
        }
        uint64_t next = s;
        if (free == kNone && mayTakeNewest && Newest(s) != kNone && Holds(s, Newest(s)) == 0) {
            // Two readers hold the other two: the newest is withdrawn, to be
            // replaced by the frame about to be written or given back
            // untouched.
            free = Newest(s);
            next = WithNewest(next, kNone) | kWithdrawnBit;
        }
        if (free == kNone) return nullptr;  // only the newest is left, or more holders than there can be
        next = WithWriting(next, free);
        if (b->state.compare_exchange_weak(s, next, std::memory_order_acquire, std::memory_order_relaxed)) {
            return &b->images[free];
        }
    }
}

bool CameraFrames::PublishFrame(int64_t clock) {
    Block* b = m_block.get();
    if (b == nullptr) return false;
    uint64_t s = b->state.load(std::memory_order_relaxed);
    const uint64_t i = Writing(s);
    if (i == kNone) return false;
    b->serial[i] = ++b->written;
    b->clock[i] = clock;
    bool replaced = false;
    for (;;) {
        replaced = (Newest(s) != kNone || (s & kWithdrawnBit) != 0) && (s & kTakenBit) == 0;
        const uint64_t next = WithWriting(WithNewest(s, i), kNone) & ~(kTakenBit | kWithdrawnBit);
        if (b->state.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed)) break;
    }
    b->newestSerial.store(b->written, std::memory_order_release);
    return replaced && !Frozen();
}

void CameraFrames::AbandonFrame() {
    Block* b = m_block.get();
    if (b == nullptr) return;
    uint64_t s = b->state.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next = WithWriting(s, kNone);
        // A withdrawn newest frame was not written: it is the newest again,
        // taken or not as before.
        if ((s & kWithdrawnBit) != 0) next = WithNewest(next, Writing(s)) & ~kWithdrawnBit;
        if (b->state.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed)) return;
    }
}

void CameraFrames::AssertReader() const { assert(m_reader == std::this_thread::get_id()); }

const CImage& CameraFrames::Current() {
    AssertReader();
    if (m_block && !Frozen()) {
        const int keep = m_current ? m_current.m_index : -1;
        const uint64_t newest = Newest(m_block->state.load(std::memory_order_relaxed));
        if (newest != kNone && static_cast<int>(newest) != keep) {
            const int taken = m_block->TakeNewest(keep);
            if (taken >= 0) {
                m_current.m_block.reset();  // its hold went in the same step
                m_current = Hold(m_block, taken);
            }
        }
    }
    return m_current.Image();
}

uint64_t CameraFrames::CurrentSerial() const {
    AssertReader();
    return m_current.Serial();
}

int64_t CameraFrames::CurrentClock() const {
    AssertReader();
    return m_current.Clock();
}

CameraFrames::Hold CameraFrames::HoldCurrent() const {
    AssertReader();
    if (!m_current) return {};
    m_current.m_block->state.fetch_add(OneHold(static_cast<uint64_t>(m_current.m_index)), std::memory_order_relaxed);
    return Hold(m_current.m_block, m_current.m_index);
}

uint64_t CameraFrames::NewestSerial() const {
    return m_block ? m_block->newestSerial.load(std::memory_order_acquire) : 0;
}
