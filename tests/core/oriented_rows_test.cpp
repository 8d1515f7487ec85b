// Mirrored and flipped frames in the hand-off: every pixel against a plain
// per-pixel reference, with padded, packed, wider and short frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/GrabImage.h"
#include "capture/OrientedRows.h"
#include "stage/OverlayStage.h"

namespace {

constexpr int kW = 5, kH = 3, kPitch = 16;

// Where pixel (x, y) of the frame lands, by the plain definition, or false
// when the frame's bytes do not reach it.
bool Reference(const std::vector<uint8_t>& frame, size_t stride, uint32_t o, int x, int y, uint8_t out[3]) {
    const int sx = (o & FrameMirrored) ? kW - 1 - x : x;
    const int sy = (o & FrameFlipped) ? kH - 1 - y : y;
    if (static_cast<size_t>(sx) * 3 + 3 > stride) return false;
    const size_t at = sy * stride + sx * 3;
    if (at + 3 > frame.size()) return false;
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
    for (uint32_t o : {0u, 1u, 2u, 3u}) {
        for (const Case& c : cases) {
            OverlayStage stage;
            ASSERT_TRUE(CreateGrabImage(stage, kW, -kH));
            ASSERT_TRUE(stage.m_imgCamera.Create(kW, -kH, 24));
            stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
            stage.m_grabCB.m_pStage = &stage;
            stage.m_grabCB.m_nOrientation = o;
            uint8_t* grab = stage.m_imgGrab.GetStorage();
            std::memset(grab, 0xEE, kPitch * kH);
            std::vector<uint8_t> frame(c.length);
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);

            stage.m_grabCB.BufferCB(0.0, frame.data(), frame.size(), c.stride);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    uint8_t want[3] = {0xEE, 0xEE, 0xEE};
                    Reference(frame, c.stride, o, x, y, want);
                    EXPECT_EQ(std::memcmp(grab + y * kPitch + x * 3, want, 3), 0)
                        << "orientation " << o << " stride " << c.stride << " length " << c.length << " at " << x
                        << "," << y;
                }
                // A turned row is written pixel by pixel: its padding stays.
                if (o != FrameAsDelivered) {
                    EXPECT_EQ(grab[y * kPitch + 15], 0xEE) << "padding of row " << y;
                }
                // The camera image receives the turned picture.
                EXPECT_EQ(std::memcmp(stage.m_imgCamera.GetStorage() + y * kPitch, grab + y * kPitch, kW * 3), 0);
            }
        }
    }
}

}  // namespace
