#include "image/CImage.h"

#include <utility>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/ImageAllocator.h"

namespace {
// Slack after the pixel storage: row kernels may load one whole 4-byte word
// for the last 3-byte pixel of the last row in memory.
constexpr int64_t kSlackBytes = 16;

// The source of generations, numbers that tell one creation from every
// other: images change owners by Swap, so the numbers are unique across all
// images rather than per owner.
std::atomic<uint64_t> g_creations{0};

bool IsSupportedDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }
}  // namespace

CImage::~CImage() { Destroy(); }

int64_t CImage::StrideFor(int bpp, int width) {
    const int64_t bits = int64_t{bpp} * width;
    const int64_t stride = ((bits + 31) / 32) * 4;
    return stride > INT32_MAX ? -1 : stride;
}

bool CImage::Create(int width, int height, int bpp, uint32_t flags) {
    if (!IsNull() || width <= 0 || height == 0 || !IsSupportedDepth(bpp)) return false;
    const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
    const int64_t stride = StrideFor(bpp, width);
    if (stride < 0 || rows > INT32_MAX) return false;
    const int64_t bytes = stride * rows;  // both below 2^31: no overflow in 64 bits
    if (bytes > kMaxBytes) return false;

    const size_t total = static_cast<size_t>(bytes + kSlackBytes);
    ImageAllocator& allocator = m_allocator != nullptr ? *m_allocator : ImageAllocator::Heap();
    auto* storage = static_cast<uint8_t*>(allocator.Allocate(total, (flags & createUncleared) == 0));
    if (storage == nullptr) return false;
    if (flags & createUncleared) std::memset(storage + bytes, 0, kSlackBytes);

    m_storageAllocator = &allocator;
    m_storage = storage;
    m_width = width;
    m_height = static_cast<int>(rows);
    m_bpp = bpp;
    if (height > 0) {  // bottom-up: the top row is the last one in memory
        m_pitch = -static_cast<int>(stride);
        m_bits = storage + (rows - 1) * stride;
    } else {
        m_pitch = static_cast<int>(stride);
        m_bits = storage;
    }
    m_hasAlpha = (flags & createAlphaChannel) != 0;
    m_palette = {};
    m_generation = g_creations.fetch_add(1, std::memory_order_relaxed) + 1;
    return true;
}

void CImage::Destroy() {
    if (IsNull()) return;
    m_storageAllocator->Free(m_storage, static_cast<size_t>(GetStorageSize() + kSlackBytes));
    m_storageAllocator = nullptr;
    m_storage = nullptr;
    m_bits = nullptr;
    m_width = m_height = m_pitch = m_bpp = 0;
    m_hasAlpha = false;
    m_generation = 0;
}

void CImage::Swap(CImage& other) {
    std::swap(m_storage, other.m_storage);
    std::swap(m_storageAllocator, other.m_storageAllocator);
    std::swap(m_bits, other.m_bits);
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_pitch, other.m_pitch);
    std::swap(m_bpp, other.m_bpp);
    std::swap(m_hasAlpha, other.m_hasAlpha);
    std::swap(m_generation, other.m_generation);
    std::swap(m_palette, other.m_palette);
}

void CImage::SetColorTable(int first, int count, const RGBQUAD* colors) {
    const int entries = GetMaxColorTableEntries();
    for (int i = 0; i < count && first + i < entries; ++i) {
        if (first + i >= 0) m_palette[first + i] = colors[i];
    }
}
