// Small helpers shared by the image tests: random content, pixel access the
// plain way, row-padding sentinels and whole-image comparison.
#pragma once

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "common/Isa.h"
#include "image/CImage.h"

// Runs body(threads, isa) for each of the thread counts and, within each,
// for every instruction set this processor supports: a test hands the set's
// kernel table (KernelsFor) to the code it compares with its reference. The
// thread count goes back to the default afterwards; a fatal failure ends the
// walk.
template <class Body>
void ForThreadsAndIsas(std::initializer_list<int> threadCounts, Body&& body) {
    for (const int threads : threadCounts) {
        omp_set_num_threads(threads);
        for (const Isa isa : SupportedIsas()) {
            body(threads, isa);
            if (::testing::Test::HasFatalFailure()) break;
        }
        if (::testing::Test::HasFatalFailure()) break;
    }
    omp_set_num_threads(omp_get_num_procs());
}

inline uint8_t* Px(CImage& img, int x, int y) {
    return img.GetBits() + int64_t{y} * img.GetPitch() + int64_t{x} * img.GetBPP() / 8;
}
inline const uint8_t* Px(const CImage& img, int x, int y) {
    return img.GetBits() + int64_t{y} * img.GetPitch() + int64_t{x} * img.GetBPP() / 8;
}

// Random bytes in every pixel and random palette entries.
inline void FillRandom(CImage& img, uint32_t seed) {
    std::mt19937 rng(seed);
    const int rowBytes = (img.GetBPP() * img.GetWidth() + 7) / 8;
    for (int y = 0; y < img.GetHeight(); ++y) {
        uint8_t* row = Px(img, 0, y);
        for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(rng());
    }
    if (img.GetBPP() <= 8) {
        RGBQUAD pal[256];
        for (auto& c : pal) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        img.SetColorTable(0, 256, pal);
    }
}

inline void SetPixel(CImage& img, int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
    uint8_t* p = Px(img, x, y);
    p[0] = b, p[1] = g, p[2] = r;
    if (img.GetBPP() == 32) p[3] = a;
}

constexpr uint8_t kSentinel = 0xA5;

// Writes the sentinel into the bytes beyond the last pixel of every row.
inline void SetPadding(CImage& img) {
    const int used = (img.GetBPP() * img.GetWidth() + 7) / 8;
    for (int y = 0; y < img.GetHeight(); ++y) {
        std::memset(Px(img, 0, y) + used, kSentinel, img.Stride() - used);
    }
}
inline bool PaddingIntact(const CImage& img) {
    const int used = (img.GetBPP() * img.GetWidth() + 7) / 8;
    for (int y = 0; y < img.GetHeight(); ++y) {
        const uint8_t* row = Px(img, 0, y);
        for (int i = used; i < img.Stride(); ++i) {
            if (row[i] != kSentinel) return false;
        }
    }
    return true;
}

// Compares the pixel bytes (not the padding); names the first differing pixel.
inline ::testing::AssertionResult SamePixels(const CImage& a, const CImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBPP() != b.GetBPP()) {
        return ::testing::AssertionFailure() << "different shapes";
    }
    const int bytes = a.GetBPP() / 8;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            if (std::memcmp(Px(a, x, y), Px(b, x, y), bytes) != 0) {
                std::string got, want;
                for (int c = 0; c < bytes; ++c) {
                    got += std::to_string(Px(a, x, y)[c]) + " ";
                    want += std::to_string(Px(b, x, y)[c]) + " ";
                }
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << got << "vs " << want;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A copy of the image with the same shape and storage order.
inline void Duplicate(const CImage& src, CImage& out) {
    out.Destroy();
    out.Create(src.GetWidth(), src.IsTopDown() ? -src.GetHeight() : src.GetHeight(), src.GetBPP(),
               src.HasAlpha() ? CImage::createAlphaChannel : 0);
    std::memcpy(out.GetStorage(), src.GetStorage(), static_cast<size_t>(src.GetStorageSize()));
    out.SetColorTable(0, src.GetMaxColorTableEntries(), src.GetColorTable());
}
