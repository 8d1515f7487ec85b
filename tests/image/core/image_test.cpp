/*
 * Checks images from creation and storage through blending, stretching and copying to filled and
 * framed rectangles. Most blend and stretch tests make two copies of one random destination, let a
 * slow reference loop change one and the library function the other, and then demand the same
 * pixels in both. Sizes, positions and contents come from generators with fixed seeds, so a
 * failing round comes back when the same build runs again. Where a test loops over instruction
 * sets, it passes the kernels in explicitly, so that each supported set is exercised and not just
 * the default one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "image/Blend.h"
#include "image/CImage.h"
#include "image/Draw.h"
#include "image/Fill.h"
#include "image/PixelConvert.h"
#include "image/Stretch.h"
#include "support/ImageTestUtil.h"
#include "support/TestState.h"

namespace {

// ---- creation, layout, lifecycle -------------------------------------------

struct StrideCase {
    // The stride is the padded row length in bytes, kept positive here; the test negates it for
    // bottom-up images.
    int bpp, width, stride;
};

TEST(CImageCreate, StrideIsRowPaddedToFourBytesAndStorageIsBottomUp) {
    // Rows round up to whole bytes first, then to a multiple of four: 5 pixels of 24 bits take 15
    // bytes and pad to 16, while 33 pixels of 1 bit take 5 bytes and pad to 8.
    const StrideCase cases[] = {{24, 1, 4}, {24, 3, 12}, {24, 5, 16}, {32, 7, 28},
                                {8, 5, 8},  {4, 9, 8},   {1, 33, 8},  {16, 3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, width " << c.width);
        CImage img;
        ASSERT_TRUE(img.Create(c.width, 4, c.bpp));
        // The pitch leads from one row to the row below it, which lies earlier in bottom-up
        // storage, hence the minus sign.
        EXPECT_EQ(img.GetPitch(), -c.stride);
        EXPECT_EQ(img.GetHeight(), 4);
        // The top row is the last one in memory.
        EXPECT_EQ(img.GetBits(), img.GetStorage() + 3 * c.stride);
        for (int64_t i = 0; i < img.GetStorageSize(); ++i) ASSERT_EQ(img.GetStorage()[i], 0);
        EXPECT_FALSE(img.HasAlpha());
    }
}

TEST(CImageCreate, NegativeHeightIsTopDownAndAlphaOptionIsKept) {
    CImage img;
    // Five pixels of 32 bits fill 20 bytes without padding. Stored top-down, the pitch is positive
    // and the top row is the start of the storage.
    ASSERT_TRUE(img.Create(5, -3, 32, CImage::createAlphaChannel));
    EXPECT_EQ(img.GetHeight(), 3);
    EXPECT_EQ(img.GetPitch(), 20);
    EXPECT_EQ(img.GetBits(), img.GetStorage());
    EXPECT_TRUE(img.HasAlpha());
}

TEST(CImageCreate, RejectsEmptyUnsupportedOversizedAndOverflowingSizes) {
    // The first oversized case needs 16384 * 16385 * 4 bytes, which is 65536 over 1 GiB. The 12
    // GiB of the last case are exactly three times 2^32, so a size worked out in 32 bits would
    // come to zero and seem harmless.
    const struct {
        int w, h, bpp;
    } bad[] = {
        {0, 10, 24},        {10, 0, 24}, {-5, 10, 24}, {10, 10, 12}, {16384, 16385, 32},  // just above 1 GiB
        {INT_MAX, 1, 32},    // the row length overflows 32 bits
        {1, INT_MIN, 24},    // |height| does not fit
        {65536, 65536, 24},  // 12 GiB: never asked of the system
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.w << " x " << b.h << " x " << b.bpp);
        CImage img;
        EXPECT_FALSE(img.Create(b.w, b.h, b.bpp));
        // After a failed creation the getters must report an empty image, with no size or alpha
        // flag left from the attempt.
        EXPECT_TRUE(img.IsNull());
        EXPECT_EQ(img.GetBits(), nullptr);
        EXPECT_EQ(img.GetWidth(), 0);
        EXPECT_FALSE(img.HasAlpha());
    }
}

TEST(CImageCreate, DestroyEmptiesAndRecreationIsFreshAndZeroed) {
    CImage img;
    img.Destroy();  // nothing happens on an empty image
    EXPECT_TRUE(img.IsNull());
    ASSERT_TRUE(img.Create(4, 4, 24));
    FillRandom(img, 1);
    EXPECT_FALSE(img.Create(8, 8, 24));  // creation requires an empty image
    img.Destroy();
    EXPECT_TRUE(img.IsNull());
    EXPECT_EQ(img.GetPitch(), 0);
    // Both images need 48 bytes, 4 rows of 12 and then 2 rows of 24. The heap may therefore hand
    // back the very block just filled with random bytes, which makes the zero check below
    // meaningful.
    ASSERT_TRUE(img.Create(6, 2, 32));
    for (int64_t i = 0; i < img.GetStorageSize(); ++i) ASSERT_EQ(img.GetStorage()[i], 0);
}

// An image takes storage from its own allocator, fails where that allocator
// fails, and gives storage back where it came from, also after a Swap with
// an image of another allocator.
TEST(CImageAllocator, EachImageUsesItsOwnAllocatorAndStorageGoesBackWhereItCameFrom) {
    TestAllocator a, b;
    CImage x(&a), y(&b), plain;
    a.FailCreationAfter(1);
    ASSERT_TRUE(x.Create(10, 10, 24));
    EXPECT_TRUE(plain.Create(10, 10, 24));  // the heap's creations do not count against a
    CImage z(&a);
    EXPECT_FALSE(z.Create(1, 1, 24));  // a's second creation fails
    EXPECT_TRUE(z.IsNull());
    ASSERT_TRUE(z.Create(1, 1, 24));  // once only
    z.Destroy();
    // Taken after z has given its storage back, so this is what x alone holds. The comparison is
    // "at least" because an allocator may take more than the pixels need.
    const int64_t held = a.StorageInUse();
    EXPECT_GE(held, x.GetStorageSize());
    EXPECT_EQ(b.StorageInUse(), 0);

    x.Swap(y);  // y holds a's storage; each keeps its allocator for the next creation
    EXPECT_EQ(y.Allocator(), &b);
    // x was left empty by the swap but still creates from a, so a's total rises above what y is
    // holding from it.
    ASSERT_TRUE(x.Create(4, 4, 32));
    EXPECT_GT(a.StorageInUse(), held);
    EXPECT_EQ(b.StorageInUse(), 0);
    // y's own allocator is b, yet this storage came from a and must return there; a's total
    // reaches zero only if both images release to the right place.
    y.Destroy();
    x.Destroy();
    EXPECT_EQ(a.StorageInUse(), 0);
    ASSERT_TRUE(y.Create(4, 4, 24));
    EXPECT_GT(b.StorageInUse(), 0);
    EXPECT_EQ(a.StorageInUse(), 0);
}

// ---- blend ------------------------------------------------------------------

// The formulas, rounded once to the nearest integer and held within 0..255.
uint8_t RefBlendPremultiplied(int s, int d, int sa, int sca) {
    // Numerator and denominator are both scaled by 255 * 255, so the only rounding is the last
    // one. With s 100, d 50, sa 200 and sca 128 the sum is 3264000 + 1971250 = 5235250, and
    // divided by 65025 that is 80.51, giving 81. The cap is needed because a source colour may
    // exceed its alpha; nothing can fall below zero.
    const double v = std::floor((s * sca * 255.0 + d * (65025.0 - sa * sca)) / 65025.0 + 0.5);
    return static_cast<uint8_t>(std::min(255.0, v));
}
uint8_t RefBlendConstant(int s, int d, int sca) {
    // A weighted mean of two bytes cannot leave 0..255, so no cap is needed: s 200 over d 100 at
    // sca 128 is 38300 / 255 = 150.2, giving 150.
    return static_cast<uint8_t>(std::floor((s * sca + d * (255.0 - sca)) / 255.0 + 0.5));
}

// Plain-loop blend of the whole src at (x, y), clipping pixel by pixel.
void RefAlphaBlend(CImage& dest, int x, int y, const CImage& src, int sca) {
    // Both conditions count: a 32-bit source without the alpha flag is blended by the constant
    // alone and its fourth byte is ignored.
    const bool perPixel = src.HasAlpha() && src.GetBPP() == 32;
    for (int j = 0; j < src.GetHeight(); ++j) {
        for (int i = 0; i < src.GetWidth(); ++i) {
            const int dx = x + i, dy = y + j;
            if (dx < 0 || dy < 0 || dx >= dest.GetWidth() || dy >= dest.GetHeight()) continue;
            const uint8_t* s = Px(src, i, j);
            uint8_t* d = Px(dest, dx, dy);
            for (int c = 0; c < 3; ++c) {
                d[c] = perPixel ? RefBlendPremultiplied(s[c], d[c], s[3], sca) : RefBlendConstant(s[c], d[c], sca);
            }
            // The destination's fourth byte follows the same formula with the source alpha as the
            // value. In a constant blend it stays as it was.
            if (perPixel && dest.GetBPP() == 32) d[3] = RefBlendPremultiplied(s[3], d[3], s[3], sca);
        }
    }
}

TEST(AlphaBlend, EveryChannelPairAndAlphaMatchesTheExactFormula) {
    // All source values against all destination values for a spread of
    // per-pixel and constant alphas, one source row per destination value.
    for (int sca : {0, 1, 50, 127, 128, 200, 254, 255}) {
        for (int sa : {0, 1, 10, 128, 254, 255}) {
            CImage src, dest, want;
            ASSERT_TRUE(src.Create(256, 256, 32, CImage::createAlphaChannel));
            ASSERT_TRUE(dest.Create(256, 256, 24));
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    // Bytes 0 and 2 meet all 65536 pairs of source and destination values: x
                    // against y, and x ^ 0x5A, which is a permutation of 0..255, against 255 - y.
                    // Colours are often larger than the alpha, so the cap at 255 is tested too.
                    SetPixel(src, x, y, uint8_t(x), uint8_t(255 - x), uint8_t(x ^ 0x5A), uint8_t(sa));
                    SetPixel(dest, x, y, uint8_t(y), uint8_t(x), uint8_t(255 - y));
                }
            }
            Duplicate(dest, want);
            RefAlphaBlend(want, 0, 0, src, sca);
            AlphaBlendImage(dest, 0, 0, src, uint8_t(sca));
            ASSERT_TRUE(SamePixels(dest, want)) << "SCA " << sca << ", source alpha " << sa;
        }
    }
}

TEST(AlphaBlend, EndCases) {
    CImage src, dest;
    ASSERT_TRUE(src.Create(3, 1, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(dest.Create(3, 1, 24));
    SetPixel(src, 0, 0, 10, 20, 30, 255);   // opaque
    SetPixel(src, 1, 0, 0, 0, 0, 0);        // keyed out
    SetPixel(src, 2, 0, 255, 255, 255, 0);  // handle frame pixel
    auto reset = [&] {
        for (int x = 0; x < 3; ++x) SetPixel(dest, x, 0, 100, 220, 7);
    };

    reset();
    AlphaBlendImage(dest, 0, 0, src, 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(dest, x, 0)[0], 100) << x;

    reset();
    AlphaBlendImage(dest, 0, 0, src, 255);
    EXPECT_EQ(Px(dest, 0, 0)[2], 30);   // replaced
    EXPECT_EQ(Px(dest, 1, 0)[1], 220);  // unchanged
    EXPECT_EQ(Px(dest, 2, 0)[0], 255);  // pure white
    EXPECT_EQ(Px(dest, 2, 0)[2], 255);

    reset();
    // Alpha 0 leaves the destination its full weight, so a white source simply adds the constant:
    // 100 + 50, 220 + 50 and 7 + 50.
    AlphaBlendImage(dest, 0, 0, src, 50);
    EXPECT_EQ(Px(dest, 2, 0)[0], 150);  // brightened by 50 ...
    EXPECT_EQ(Px(dest, 2, 0)[1], 255);  // ... held at 255
    EXPECT_EQ(Px(dest, 2, 0)[2], 57);
}

TEST(AlphaBlend, ClipsAtEveryEdgeAndLeavesPaddingAlone) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        CImage src, dest, want;
        const bool alpha = round % 3 != 0;
        // The condition reads as (alpha || round % 2) ? 32 : 24, which gives three kinds of
        // source: 32-bit with alpha, 32-bit without it in odd rounds divisible by three, and
        // 24-bit in the even ones.
        ASSERT_TRUE(src.Create(1 + rng() % 40, 1 + rng() % 30, alpha || round % 2 ? 32 : 24,
                               alpha ? CImage::createAlphaChannel : 0));
        ASSERT_TRUE(
            dest.Create(1 + rng() % 37, (round % 4 == 0 ? -1 : 1) * int(1 + rng() % 25), round % 5 == 0 ? 32 : 24));
        FillRandom(src, rng());
        FillRandom(dest, rng());
        SetPadding(dest);
        // Offsets run from -40 to 39 and from -30 to 29 against sources of up to 40 x 30, so some
        // rounds cut one edge, some several, and some miss the destination altogether.
        const int x = int(rng() % 80) - 40, y = int(rng() % 60) - 30, sca = int(rng() % 256);
        Duplicate(dest, want);
        RefAlphaBlend(want, x, y, src, sca);
        AlphaBlendImage(dest, x, y, src, uint8_t(sca));
        ASSERT_TRUE(SamePixels(dest, want)) << "round " << round << " at " << x << "," << y;
        ASSERT_TRUE(PaddingIntact(dest)) << "round " << round;
    }
}

TEST(AlphaBlend, KeyedOverlayOfAlphaZeroAndOpaquePixelsIsExactOnEveryPath) {
    std::mt19937 rng(13);
    for (const Isa isa : SupportedIsas()) {
        for (int round = 0; round < 40; ++round) {
            CImage src, dest, want;
            ASSERT_TRUE(src.Create(1 + rng() % 45, 1 + rng() % 20, 32, CImage::createAlphaChannel));
            ASSERT_TRUE(dest.Create(1 + rng() % 50, 1 + rng() % 25, round % 2 ? 32 : 24));  // both window layouts
            FillRandom(src, rng());
            FillRandom(dest, rng());
            for (int y = 0; y < src.GetHeight(); ++y) {
                for (int x = 0; x < src.GetWidth(); ++x) {
                    uint8_t* p = Px(src, x, y);
                    // Three of eight pixels get alpha 0 and the rest 255. Value 2 keeps its random
                    // colour at alpha 0, so the colour must still be added and may not be skipped
                    // as transparent.
                    const uint32_t r = rng() % 8;
                    p[3] = r < 3 ? 0 : 255;
                    if (r == 0) p[0] = p[1] = p[2] = 0;                   // keyed-out black
                    if (r == 1) p[0] = p[1] = p[2] = 255;                 // handle frame
                    if (r == 7 && round % 4 == 0) p[3] = uint8_t(rng());  // a few other alphas
                }
            }
            SetPadding(dest);
            const int x = int(rng() % 30) - 15, y = int(rng() % 20) - 10, sca = int(rng() % 256);
            Duplicate(dest, want);
            RefAlphaBlend(want, x, y, src, sca);
            AlphaBlendImage(dest, x, y, src, uint8_t(sca), nullptr, 0, KernelsFor<ImageKernels>(isa));
            ASSERT_TRUE(SamePixels(dest, want)) << IsaName(isa) << ", round " << round;
            ASSERT_TRUE(PaddingIntact(dest));
        }
    }
}

// ---- stretch and copy ----------------------------------------------------------

void RefReadBgr(const CImage& img, int x, int y, uint8_t out[3]) {
    const uint8_t* row = Px(img, 0, y);
    const int bpp = img.GetBPP();
    if (bpp >= 24) {
        std::memcpy(out, row + x * (bpp / 8), 3);
    } else if (bpp == 16) {
        // The low byte comes first, and the top bit of the 5-5-5 value is ignored. A part of 16
        // widens to 128 | 4 = 132.
        const int v = row[2 * x] | row[2 * x + 1] << 8;
        const int parts[3] = {v & 31, (v >> 5) & 31, (v >> 10) & 31};
        // 5 to 8 bits by repeating the top bits, so 31 becomes 255
        for (int c = 0; c < 3; ++c) out[c] = uint8_t((parts[c] << 3) | (parts[c] >> 2));
    } else {
        // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 starts at bit
        // 12, so it is in byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
        const int bit = x * bpp;
        const int index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
        const RGBQUAD& c = img.GetColorTable()[index];
        out[0] = c.rgbBlue, out[1] = c.rgbGreen, out[2] = c.rgbRed;
    }
}

void RefStretch(CImage& dest, int x, int y, int w, int h, const CImage& src) {
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const int dx = x + i, dy = y + j;
            if (dx < 0 || dy < 0 || dx >= dest.GetWidth() || dy >= dest.GetHeight()) continue;
            // The position is scaled by the whole target rectangle, not its visible part, so
            // clipping never shifts which source pixel is picked. Rounding down keeps it in range:
            // for 100 pixels onto 333, the last i of 332 gives 33200 / 333 = 99.
            const int sx = int(int64_t{i} * src.GetWidth() / w), sy = int(int64_t{j} * src.GetHeight() / h);
            uint8_t* d = Px(dest, dx, dy);
            // Only 32-bit onto 32-bit carries the fourth byte over; from other depths it becomes
            // 0.
            if (src.GetBPP() == 32 && dest.GetBPP() == 32) {
                std::memcpy(d, Px(src, sx, sy), 4);
                continue;
            }
            RefReadBgr(src, sx, sy, d);
            if (dest.GetBPP() == 32) d[3] = 0;
        }
    }
}

TEST(StretchImage, NearestNeighbourFromEveryDepthMatchesThePlainLoop) {
    std::mt19937 rng(11);
    for (int srcBpp : {1, 4, 8, 16, 24, 32}) {
        for (int round = 0; round < 25; ++round) {
            CImage src, dest, want;
            ASSERT_TRUE(src.Create(1 + rng() % 50, (round % 2 ? -1 : 1) * int(1 + rng() % 40), srcBpp));
            ASSERT_TRUE(dest.Create(1 + rng() % 70, 1 + rng() % 60, round % 3 == 0 ? 32 : 24));
            FillRandom(src, rng());
            FillRandom(dest, rng());
            SetPadding(dest);
            const int x = int(rng() % 40) - 20, y = int(rng() % 40) - 20;
            const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 90);
            Duplicate(dest, want);
            RefStretch(want, x, y, w, h, src);
            StretchImage(dest, x, y, w, h, src);
            ASSERT_TRUE(SamePixels(dest, want)) << srcBpp << " bpp, round " << round;
            ASSERT_TRUE(PaddingIntact(dest));
        }
    }
}

TEST(StretchImage, LargeEnlargementAndReductionRunInParallelWithTheSameResult) {
    CImage src, dest, want;
    ASSERT_TRUE(src.Create(640, 480, 24));
    ASSERT_TRUE(dest.Create(1283, 721, 24));
    FillRandom(src, 3);
    Duplicate(dest, want);
    RefStretch(want, 0, 0, 1283, 721, src);
    StretchImage(dest, 0, 0, 1283, 721, src);
    EXPECT_TRUE(SamePixels(dest, want));
    CImage small, smallWant;
    ASSERT_TRUE(small.Create(333, 250, 24));
    Duplicate(small, smallWant);
    // The enlarged picture is now the source, for both the reference and the function, so this
    // half is a valid comparison even if the enlargement above differed.
    RefStretch(smallWant, 0, 0, 333, 250, dest);
    StretchImage(small, 0, 0, 333, 250, dest);
    EXPECT_TRUE(SamePixels(small, smallWant));
}

// 24-bit frames onto the view's 32-bit pixels, enlarged and reduced by the
// factors that pick each row path (one window for four pixels, one for two,
// one pixel at a time), with every instruction set's rows, rows of either
// order.
TEST(StretchImage, TwentyFourBitOntoThirtyTwoMatchesThePlainLoopAtEveryFactor) {
    for (const Isa isa : SupportedIsas()) {
        // The ratios run from an enlargement of about 3.3 times to a reduction of about 6.6 times.
        // 768 onto 384 is exactly 2, and 769 onto 383 lies just above it.
        for (const auto& [srcW, w] : {std::pair{100, 333},
                                      {300, 250},
                                      {387, 258},
                                      {768, 384},
                                      {769, 383},
                                      {900, 301},
                                      {1003, 250},
                                      {1333, 301},
                                      {2000, 301}}) {
            CImage src, dest, want;
            ASSERT_TRUE(src.Create(srcW, srcW % 2 ? -9 : 9, 24));
            // Starting at column 1 in an image three wider than the target leaves one column on
            // the left and two on the right, where any stray write shows up as a difference.
            ASSERT_TRUE(dest.Create(w + 3, -7, 32));
            FillRandom(src, uint32_t(srcW));
            FillRandom(dest, uint32_t(w));
            Duplicate(dest, want);
            RefStretch(want, 1, 0, w, 7, src);
            StretchImage(dest, 1, 0, w, 7, src, KernelsFor<ImageKernels>(isa));
            ASSERT_TRUE(SamePixels(dest, want)) << srcW << " onto " << w << " " << IsaName(isa);
        }
    }
}

TEST(CopyImage, KeepsAllFourBytesAndClips) {
    CImage src, dest;
    ASSERT_TRUE(src.Create(4, 4, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(dest.Create(4, 4, 32, CImage::createAlphaChannel));
    FillRandom(src, 5);
    CopyImage(dest, 0, 0, src);
    EXPECT_TRUE(SamePixels(dest, src));

    CImage want;
    FillRandom(dest, 6);
    Duplicate(dest, want);
    // Source column 0 falls off the left edge and source rows 2 and 3 off the bottom, so
    // destination column 3 and rows 0 and 1 must keep their random content.
    CopyImage(dest, -1, 2, src);
    for (int y = 2; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) std::memcpy(Px(want, x, y), Px(src, x + 1, y - 2), 4);
    }
    EXPECT_TRUE(SamePixels(dest, want));
}

// ---- fill, frame ----------------------------------------------------------------

TEST(FillAndFrame, DrawInsideTheClippedRectangleWithAlphaZero) {
    CImage img;
    ASSERT_TRUE(img.Create(6, 5, 32, CImage::createAlphaChannel));
    std::memset(img.GetStorage(), 0x11, size_t(img.GetStorageSize()));
    // Right and bottom are exclusive: the right edge is drawn in column 3, while the bottom edge
    // would be row 8 of a 5-row image. The clip border gets no line of its own, so column 0 is
    // drawn only where the top edge crosses it.
    FrameRectColor(img, {-2, 1, 4, 9}, {255, 255, 255});  // left and bottom edges lie outside
    FrameRectColor(img, {3, 3, 3, 5}, {255, 255, 255});   // empty
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool onFrame = (y == 1 && x < 4) || (x == 3 && y >= 1);
            const uint8_t* p = Px(img, x, y);
            if (onFrame) {
                EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0) << x << "," << y;
            } else {
                EXPECT_TRUE(p[0] == 0x11 && p[3] == 0x11) << x << "," << y;
            }
        }
    }
    // Clipped to the image this covers columns 4 and 5 of rows 0 and 1. The checks below look just
    // inside it, one row below it and one column to its left, where the frame's white must
    // survive.
    const RECT fill{4, -3, 10, 2};
    FillRectColor(img, fill, {});
    EXPECT_EQ(Px(img, 5, 1)[3], 0);
    EXPECT_EQ(Px(img, 5, 2)[3], 0x11);
    EXPECT_EQ(Px(img, 3, 1)[0], 255);
}

}  // namespace
