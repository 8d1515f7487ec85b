// The line that shows opacity, zoom and angle: its form and its rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "view/ValueLine.h"

namespace {

// The product is worked out in double and narrowed once, so 180 gives the float nearest pi, which
// lies a hair above it: the half-turn cases arrive slightly past 180 degrees.
float Radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }

// 186 is 72.94 percent and shows as 73; 254 is 99.6 and already shows as 100, so 100 does not mean
// fully opaque.
TEST(ValueLine, OpacityIsAPercentOf255ToTheNearestWholeOne) {
    struct Case {
        int alpha, percent;
    } cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {50, 20}, {127, 50}, {128, 50}, {186, 73}, {253, 99}, {254, 100}, {255, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(OpacityPercent(static_cast<uint8_t>(c.alpha)), c.percent) << c.alpha;
    // Never a tie: every value lies nearer one percent than the other.
    for (int a = 0; a <= 255; ++a) {
        const double exact = a * 100.0 / 255.0;
        // The strict bound can hold because a * 100 / 255 is a * 20 / 51, and an odd divisor never
        // leaves exactly one half.
        EXPECT_LT(std::abs(exact - OpacityPercent(static_cast<uint8_t>(a))), 0.5) << a;
    }
}

// 0.125 is exact in binary, so rounding ties to even would give 0.12 and fail here.
TEST(ValueLine, ZoomHasTwoDecimalsRoundedHalfAwayFromZero) {
    struct Case {
        float zoom;
        const char* text;
    } cases[] = {
        {1.0f, "1.00"},   {1.25f, "1.25"},   {0.125f, "0.13"},  // an exact half goes up
        {1.005f, "1.00"},                                       // the float lies just below 1.005
        {0.004f, "0.00"}, {2.2e-8f, "0.00"}, {0.999f, "1.00"}, {1.05f, "1.05"}, {12.345f, "12.35"}, {250.0f, "250.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ZoomText(c.zoom), c.text) << c.zoom;
}

// Shown angles run from -179 to 180: 181 wraps to -179, and -180 shows as 180.
TEST(ValueLine, AngleInWholeDegreesWithinAHalfTurnEitherWay) {
    struct Case {
        double degrees;
        int shown;
    } cases[] = {
        {0, 0},     {12, 12},    {-90, -90},  {0.4, 0},  {0.6, 1},    {-0.6, -1}, {179.6, 180},
        {180, 180}, {-180, 180}, {181, -179}, {370, 10}, {-370, -10}, {540, 180}, {720 + 45, 45},
    };
    for (const Case& c : cases) EXPECT_EQ(AngleDegrees(Radians(c.degrees)), c.shown) << c.degrees;
    EXPECT_EQ(AngleDegrees(static_cast<float>(std::numbers::pi)), 180);
    EXPECT_EQ(AngleDegrees(-static_cast<float>(std::numbers::pi)), 180);
    // Converting NaN to an integer is undefined in C++, so it needs an answer of its own.
    EXPECT_EQ(AngleDegrees(NAN), 0);
}

TEST(ValueLine, TheLineInItsFormAndInAnotherFormat) {
    OverlayStage stage;
    stage.m_byAlpha = 186;
    stage.m_fZoom = 1.25f;
    stage.m_fAngle = Radians(12);
    EXPECT_EQ(ValueLineText(stage), "不透明度 73%  倍率 1.25  角度 12°");
    // The numbers name values, not positions: %1 is opacity, %2 zoom, %3 angle, and the percent
    // sign after %1 stays as text.
    EXPECT_EQ(ValueLineText(stage, "Angle %3°, zoom %2, opacity %1%"), "Angle 12°, zoom 1.25, opacity 73%");
    // At start: opacity 50, unzoomed, upright.
    EXPECT_EQ(ValueLineText(OverlayStage{}), "不透明度 20%  倍率 1.00  角度 0°");
}

}  // namespace
