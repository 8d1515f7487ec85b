// Inputs the benchmarks share.
#pragma once

#include <cstdint>
#include <random>

#include "image/CImage.h"

// Every byte of the image's rows random, from `seed`: a picture no run of
// equal pixels shortens.
inline void FillTexture(CImage& img, uint32_t seed) {
    std::mt19937 rng(seed);
    const int rowBytes = img.GetWidth() * img.GetBPP() / 8;
    for (int y = 0; y < img.GetHeight(); ++y) {
        uint8_t* row = img.GetBits() + int64_t{y} * img.GetPitch();
        for (int i = 0; i < rowBytes; ++i) row[i] = uint8_t(rng() >> 24);
    }
}
