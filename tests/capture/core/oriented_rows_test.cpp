// Mirrored and flipped frames in the hand-off's copy: every pixel of the camera
// image against a plain per-pixel reference, with padded, packed, wider and
// short frames of 3- and 4-byte pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/GrabCB.h"
#include "capture/OrientedRows.h"
#include "image/CImage.h"

namespace {

constexpr int kW = 5, kH = 3, kPitch = 16;

// Where pixel (x, y) of the frame (pixels of `bytes` bytes) lands, by the
// plain definition, or false when the frame's bytes do not reach it.
bool Reference(const std::vector<uint8_t>& frame, size_t stride, size_t bytes, uint32_t o, int x, int y,
               uint8_t out[3]) {
    const int sx = (o & FrameMirrored) ? kW - 1 - x : x;
    const int sy = (o & FrameFlipped) ? kH - 1 - y : y;
    if (static_cast<size_t>(sx) * bytes + bytes > stride) return false;
    const size_t at = sy * stride + sx * bytes;
    if (at + bytes > frame.size()) return false;
    std::memcpy(out, frame.data() + at, 3);
    return true;
}

TEST(OrientedFrames, EveryPixelLandsWhereTheReferencePutsItAndPaddingStays) {
    struct Case {
        size_t stride, length;
    } cases[] = {
        {kPitch, kPitch * kH},  // laid out as the grab image
        {15, 15 * kH},          // packed rows
        {24, 24 * kH},          // wider rows
        {24, 24 * 2 + 15},      // last row without its padding
        {24, 30},               // ends two pixels into the second row
        {12, 12 * kH},          // rows shorter than the picture
    };
    // 4-byte frames (blue, green, red, unused), as the pipeline delivers them.
    const Case wide[] = {
        {kW * 4, kW * 4 * kH},  // packed rows
        {24, 24 * kH},          // wider rows
        {24, 24 * 2 + 20},      // last row without its padding
        {24, 24 + 9},           // ends two pixels and a byte into the second row
        {16, 16 * kH},          // rows shorter than the picture
    };
    for (const size_t bytes : {size_t{3}, size_t{4}}) {
        for (uint32_t o : {0u, 1u, 2u, 3u}) {
            for (const Case& c : bytes == 3 ? std::vector<Case>(std::begin(cases), std::end(cases))
                                            : std::vector<Case>(std::begin(wide), std::end(wide))) {
                CImage image;
                ASSERT_TRUE(image.Create(kW, -kH, 24));
                uint8_t* camera = image.GetStorage();
                std::memset(camera, 0xEE, kPitch * kH);
                std::vector<uint8_t> frame(c.length);
                for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);

                CopyFrameToCamera(image, frame.data(), frame.size(), c.stride, static_cast<int>(bytes), o);
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        uint8_t want[3] = {0xEE, 0xEE, 0xEE};
                        Reference(frame, c.stride, bytes, o, x, y, want);
                        EXPECT_EQ(std::memcmp(camera + y * kPitch + x * 3, want, 3), 0)
                            << bytes << "-byte pixels, orientation " << o << " stride " << c.stride << " length "
                            << c.length << " at " << x << "," << y;
                    }
                    // A turned row is written pixel by pixel: its padding stays.
                    if (o != FrameAsDelivered) {
                        EXPECT_EQ(camera[y * kPitch + 15], 0xEE) << "padding of row " << y;
                    }
                }
            }
        }
    }
}

}  // namespace
