// Frames in 4:2:0 planes converted in the hand-off: the program's loops give
// the pixels of the fixed-point formula on every path, and the formula gives
// the colours of the matrix it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "support/ImageTestUtil.h"

namespace {

// Red and blue weights of the luma. The green weight is what remains, 1 - kr - kb, so it is worked
// out where needed. The name only labels failures.
struct Matrix {
    const char* name;
    double kr, kb;
    bool full;
};
constexpr Matrix kMatrices[] = {
    {"BT.601 full range (JPEG)", 0.299, 0.114, true},
    {"BT.601 limited range", 0.299, 0.114, false},
    {"BT.709 limited range", 0.2126, 0.0722, false},
};

// The formula of YuvMatrix, one pixel, step by step in plain integers.
void RefPixel(int y, int u, int v, const YuvMatrix& m, uint8_t bgr[3]) {
    // Sums are held to 16 bits after each addition, so the order of the additions is part of the
    // result.
    const auto sat = [](long a) { return std::clamp(a, -32768L, 32767L); };
    const auto high = [](long a, long k) { return (a * k + 16384) >> 15; };
    // Sums carry six fraction bits. Adding 32, half of 64, rounds to the nearest level; the last
    // clamp brings negative and too bright values into a byte.
    const auto byte = [&](long a) { return static_cast<uint8_t>(std::clamp(sat(a + 32) >> 6, 0L, 255L)); };
    // A kY of 16384 is a gain of one: for y - yOffset = 255, 32640 is halved to 16320, and (16320
    // + 32) >> 6 gives 255.
    const long luma = high(long(y - m.yOffset) * 128, m.kY);
    const long cb = long(u - 128) * 256, cr = long(v - 128) * 256;
    bgr[2] = byte(sat(luma + high(cr, m.kRV)));
    // Green takes off the cb part first and saturates before the cr part; a conversion that joins
    // the two can differ at the extremes.
    bgr[1] = byte(sat(sat(luma - high(cb, m.kGU)) - high(cr, m.kGV)));
    bgr[0] = byte(sat(luma + high(cb, m.kBU)));
}

// The view points into the vectors beside it. Moving a Planes keeps those buffers, but a copy's
// view would still point at the original.
struct Planes {
    std::vector<uint8_t> y, u, v;
    YuvPlanes view;
};

// Random planes of w x h with padded rows (garbage in the padding).
Planes RandomPlanes(int w, int h, std::mt19937& rng) {
    Planes p;
    // Odd sizes round up: a 15 x 3 picture has 8 x 2 chroma samples, the last column and row
    // serving one pixel each.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t ys = size_t(w) + rng() % 9, cs = size_t(cw) + rng() % 9;
    // The 16 bytes beyond the last row keep a load that runs slightly over inside the vector.
    for (auto* plane : {&p.y, &p.u, &p.v}) plane->resize((plane == &p.y ? ys * h : cs * ch) + 16);
    for (auto* plane : {&p.y, &p.u, &p.v}) {
        for (uint8_t& b : *plane) b = uint8_t(rng());
    }
    // Taken only after the resizing, which may move the buffers.
    p.view = {p.y.data(), p.u.data(), p.v.data(), ys, cs, cs, w, h};
    return p;
}

// Both sides use the same constants, so this shows only that the kernels follow the formula; the
// next test checks the constants.
TEST(YuvFrame, ConversionEqualsTheFormulaOnEveryPathSizeAndOrientation) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{1, 1}, {2, 2}, {15, 3}, {16, 2}, {17, 5}, {33, 7}, {64, 9}, {95, 4}};
    for (const Isa isa : SupportedIsas()) {
        const CaptureKernels& kernels = KernelsFor<CaptureKernels>(isa);
        for (const Matrix& mx : kMatrices) {
            const YuvMatrix m = MakeYuvMatrix(mx.kr, mx.kb, mx.full);
            for (const auto& size : sizes) {
                for (uint32_t orientation = 0; orientation < 4; ++orientation) {
                    const int w = size[0], h = size[1];
                    const Planes p = RandomPlanes(w, h, rng);
                    CImage camera;
                    ASSERT_TRUE(camera.Create(w, -h, 24));
                    SetPadding(camera);
                    ConvertYuvToCamera(camera, p.view, m, orientation, kernels);
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            uint8_t want[3];
                            // Chroma is repeated, not interpolated: pixels 2 and 3 of rows 0 and 1
                            // all use sample 1 of chroma row 0.
                            RefPixel(p.y[y * p.view.yStride + x], p.u[(y / 2) * p.view.uStride + x / 2],
                                     p.v[(y / 2) * p.view.vStride + x / 2], m, want);
                            // Source pixels are mapped forward to their place in the image:
                            // mirrored at width 15, x = 0 lands at 14.
                            const int cx = orientation & FrameMirrored ? w - 1 - x : x;
                            const int cy = orientation & FrameFlipped ? h - 1 - y : y;
                            ASSERT_EQ(std::memcmp(Px(camera, cx, cy), want, 3), 0)
                                << mx.name << ", " << IsaName(isa) << ", " << w << "x" << h << ", orientation "
                                << orientation << ", pixel " << x << "," << y;
                        }
                    }
                    ASSERT_TRUE(PaddingIntact(camera));
                }
            }
        }
    }
}

// Against the matrix in floating point: within one level everywhere but where
// the true colour lies outside 0..255 (held there).
TEST(YuvFrame, FixedPointGivesTheMatrixColoursWithinOneLevel) {
    for (const Matrix& mx : kMatrices) {
        const YuvMatrix m = MakeYuvMatrix(mx.kr, mx.kb, mx.full);
        const double kg = 1 - mx.kr - mx.kb;
        const double ys = mx.full ? 1 : 255.0 / 219, cs = mx.full ? 1 : 255.0 / 224, off = mx.full ? 0 : 16;
        int worst = 0;
        // The steps include 0 and 255 but miss neutral chroma, 128, which the checks after the
        // loops use.
        for (int y = 0; y < 256; y += 3) {
            for (int u = 0; u < 256; u += 5) {
                for (int v = 0; v < 256; v += 5) {
                    const double l = (y - off) * ys, cb = (u - 128) * cs, cr = (v - 128) * cs;
                    const double rgb[3] = {l + 2 * (1 - mx.kr) * cr,
                                           l - 2 * mx.kb * (1 - mx.kb) / kg * cb - 2 * mx.kr * (1 - mx.kr) / kg * cr,
                                           l + 2 * (1 - mx.kb) * cb};
                    uint8_t got[3];
                    RefPixel(y, u, v, m, got);
                    for (int c = 0; c < 3; ++c) {
                        const int want = int(std::lround(std::clamp(rgb[c], 0.0, 255.0)));
                        // rgb runs red to blue and got blue to red, hence 2 - c.
                        worst = std::max(worst, std::abs(got[2 - c] - want));
                    }
                }
            }
        }
        EXPECT_LE(worst, 1) << mx.name;
    }
    // The ends of the range: black and white stay black and white.
    uint8_t px[3];
    RefPixel(16, 128, 128, MakeYuvMatrix(0.299, 0.114, false), px);
    // The OR is zero only if all three channels are zero; below, the AND is 255 only if all three
    // are 255.
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
    RefPixel(235, 128, 128, MakeYuvMatrix(0.299, 0.114, false), px);
    EXPECT_EQ(px[0] & px[1] & px[2], 255);
    RefPixel(255, 128, 128, MakeYuvMatrix(0.299, 0.114, true), px);
    EXPECT_EQ(px[0] & px[1] & px[2], 255);
}

}  // namespace
