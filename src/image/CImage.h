// The program's image buffer: a device-independent bitmap in memory, addressed
// from its top row through a signed pitch (negative for bottom-up storage).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

class ImageAllocator;

class CImage {
public:
    // Flags for Create.
    static constexpr uint32_t createAlphaChannel = 0x01;
    // Leaves the pixel bytes unset, for a caller that writes every pixel before
    // anything reads the image; saves clearing memory that is overwritten at once.
    static constexpr uint32_t createUncleared = 0x100;
    // Largest pixel storage one image may own (1 GiB).
    static constexpr int64_t kMaxBytes = int64_t{1} << 30;

    CImage() = default;
    // An image whose Create takes its storage from `allocator` (null: the
    // plain heap), which must outlive the storage it gives.
    explicit CImage(ImageAllocator* allocator) : m_allocator(allocator) {}
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Where Create takes storage from from now on (null: the plain heap);
    // storage held now still goes back to the allocator that gave it.
    void SetAllocator(ImageAllocator* allocator) { m_allocator = allocator; }
    ImageAllocator* Allocator() const { return m_allocator; }

    // Creates a zeroed image. A positive height is stored bottom-up, a negative
    // one top-down with |height| rows. Supported depths: 1, 4, 8, 16, 24, 32.
    // Fails (false, image stays empty) for a zero dimension, an unsupported
    // depth, a non-empty image, or storage above kMaxBytes.
    bool Create(int width, int height, int bpp, uint32_t flags = 0);
    void Destroy();
    // Exchanges the pictures of two images (storage, size, palette,
    // generation); each keeps its own allocator, while the storage goes back
    // where it came from.
    void Swap(CImage& other);

    bool IsNull() const { return m_storage == nullptr; }
    // A number that no other creation in the process had (0 while empty): it
    // tells a re-created image from the one before, even at the same address.
    uint64_t Generation() const { return m_generation; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBPP() const { return m_bpp; }
    int GetPitch() const { return m_pitch; }
    uint8_t* GetBits() { return m_bits; }
    const uint8_t* GetBits() const { return m_bits; }
    bool HasAlpha() const { return m_hasAlpha; }
    bool IsTopDown() const { return m_pitch > 0; }
    // Storage as laid out in memory: the first row in memory, stride * height bytes.
    uint8_t* GetStorage() { return m_storage; }
    const uint8_t* GetStorage() const { return m_storage; }
    int64_t GetStorageSize() const { return int64_t{Stride()} * m_height; }
    int Stride() const { return m_pitch < 0 ? -m_pitch : m_pitch; }

    // Palette for 1-, 4- and 8-bit images.
    void SetColorTable(int first, int count, const RGBQUAD* colors);
    const RGBQUAD* GetColorTable() const { return m_palette.data(); }
    int GetMaxColorTableEntries() const { return m_bpp <= 8 && !IsNull() ? 1 << m_bpp : 0; }

    // Row length in bytes for a depth and width, padded to 4 bytes; -1 when it
    // does not fit a 32-bit pitch.
    static int64_t StrideFor(int bpp, int width);

private:
    uint8_t* m_storage = nullptr;
    uint8_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    int m_bpp = 0;
    bool m_hasAlpha = false;
    uint64_t m_generation = 0;
    std::array<RGBQUAD, 256> m_palette{};
    ImageAllocator* m_allocator = nullptr;         // for Create
    ImageAllocator* m_storageAllocator = nullptr;  // the one m_storage came from
};

// Address of pixel (x, y) of an image of 8 bits or more per pixel.
inline uint8_t* PixelAt(CImage& img, int64_t x, int64_t y) {
    return img.GetBits() + y * img.GetPitch() + x * (img.GetBPP() / 8);
}
inline const uint8_t* PixelAt(const CImage& img, int64_t x, int64_t y) {
    return img.GetBits() + y * img.GetPitch() + x * (img.GetBPP() / 8);
}
