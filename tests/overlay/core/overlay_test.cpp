#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/Log.h"
#include "image/Draw.h"
#include "image/Stretch.h"
#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "support/TestState.h"

namespace {

// Builder inputs over a fresh stage, its images counted.
struct Fixture {
    TestAllocator allocator;
    OverlayStage stage;
    ScriptedDialogs dialogs;
    Fixture() { stage.SetImageAllocator(&allocator); }
    void Picture(int w, int h, uint32_t seed = 1) {
        stage.m_imgPicture.Destroy();
        ASSERT_TRUE(stage.m_imgPicture.Create(w, h, 24));
        FillRandom(stage.m_imgPicture, seed);
    }
};

// The builder's two passes as plain single-threaded loops.
void RefRotate(const CImage& zoomed, CImage& canvas, float angle) {
    const float C = static_cast<float>(std::cos(double{angle}));
    const float S = static_cast<float>(std::sin(double{angle}));
    const int n = canvas.GetWidth(), c = n / 2, w = zoomed.GetWidth(), h = zoomed.GetHeight();
    const int cw = w / 2, ch = h / 2;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int dx = x - c, dy = y - c;
            const double px = (double(dx) * double(C) - double(dy) * double(S)) + double(cw);
            const double py = (double(dx) * double(S) + double(dy) * double(C)) + double(ch);
            const int sx = static_cast<int>(px), sy = static_cast<int>(py);
            uint8_t* d = Px(canvas, x, y);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) std::memcpy(d, Px(zoomed, sx, sy), 3);
            else d[0] = d[1] = d[2] = 0;
        }
    }
}
void RefKey(const CImage& canvas, CImage& overlay) {
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            const uint8_t* s = Px(canvas, x, y);
            uint8_t* d = Px(overlay, x, y);
            std::memcpy(d, s, 3);
            d[3] = (s[0] > 10 || s[1] > 10 || s[2] > 10) ? 255 : 0;
        }
    }
}

// The overlay of `picture` at geometry g and `angle`, from the passes done
// whole: the stretch into a zoomed picture, turned over when asked, the
// rotation, the key.
void RefOverlay(const CImage& picture, const OverlayGeometry& g, float angle, CImage& want, bool mirrored = false,
                bool flipped = false) {
    CImage stretched, zoomed, canvas;
    ASSERT_TRUE(stretched.Create(g.w, g.h, 24));
    StretchImage(stretched, 0, 0, g.w, g.h, picture);
    ASSERT_TRUE(zoomed.Create(g.w, g.h, 24));
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            std::memcpy(Px(zoomed, x, y), Px(stretched, mirrored ? g.w - 1 - x : x, flipped ? g.h - 1 - y : y), 3);
        }
    }
    ASSERT_TRUE(canvas.Create(g.n, g.n, 24));
    ASSERT_TRUE(want.Create(g.n, g.n, 32, CImage::createAlphaChannel));
    RefRotate(zoomed, canvas, angle);
    RefKey(canvas, want);
}

TEST(OverlayGeometry, SinglePrecisionZoomTruncationsAndSide) {
    EXPECT_EQ(ComputeOverlayGeometry(10, 10, 0.7f).w, 6);  // 0.699999988 * 10 = 6.99...
    const OverlayGeometry tiny = ComputeOverlayGeometry(3, 3, 0.3f);
    EXPECT_EQ(tiny.w, 0);
    EXPECT_EQ(tiny.h, 0);
    const OverlayGeometry g = ComputeOverlayGeometry(100, 50, 1.0f);
    EXPECT_EQ(g.n, 111);
    EXPECT_EQ(ComputeOverlayGeometry(1, 1, 1.0f).n, 1);
    EXPECT_LE(ComputeOverlayGeometry(100, 100, -1.0f).w, 0);
}

TEST(BuildOverlay, UnrotatedPictureSitsCentredWithKeyedAlpha) {
    Fixture f;
    f.Picture(100, 50);
    // Key edge cases in the picture: (10,10,10) is transparent, (11,0,0) and
    // (0,0,11) are opaque.
    SetPixel(f.stage.m_imgPicture, 0, 0, 10, 10, 10);
    SetPixel(f.stage.m_imgPicture, 1, 0, 11, 0, 0);
    SetPixel(f.stage.m_imgPicture, 2, 0, 0, 0, 11);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const CImage& ov = f.stage.m_imgOverlay;
    ASSERT_EQ(ov.GetWidth(), 111);
    ASSERT_EQ(ov.GetHeight(), 111);
    EXPECT_EQ(ov.GetBPP(), 32);
    EXPECT_TRUE(ov.HasAlpha());
    for (int y = 0; y < 111; ++y) {
        for (int x = 0; x < 111; ++x) {
            const uint8_t* p = Px(ov, x, y);
            if (x >= 5 && x <= 104 && y >= 30 && y <= 79) {
                const uint8_t* s = Px(f.stage.m_imgPicture, x - 5, y - 30);
                ASSERT_EQ(std::memcmp(p, s, 3), 0) << x << "," << y;
                ASSERT_EQ(p[3], (s[0] > 10 || s[1] > 10 || s[2] > 10) ? 255 : 0);
            } else {
                ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Px(ov, 5, 30)[3], 0);
    EXPECT_EQ(Px(ov, 6, 30)[3], 255);
    EXPECT_EQ(Px(ov, 7, 30)[3], 255);
    const CImage& work = f.stage.m_imgOverlayWork;
    EXPECT_EQ(work.GetWidth(), 111);
    EXPECT_TRUE(work.HasAlpha());
    for (int64_t i = 0; i < work.GetStorageSize(); ++i) ASSERT_EQ(work.GetStorage()[i], 0);
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(BuildOverlay, QuarterTurnIsCounterClockwiseOnScreen) {
    Fixture f;
    ASSERT_TRUE(f.stage.m_imgPicture.Create(100, 50, 24));
    // Paint the picture's right end red and its top edge green.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            SetPixel(f.stage.m_imgPicture, x, y, 0, y < 5 ? 200 : 60, x >= 90 ? 200 : 60);
        }
    }
    f.stage.m_fAngle = static_cast<float>(std::numbers::pi / 2);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const CImage& ov = f.stage.m_imgOverlay;
    ASSERT_EQ(ov.GetWidth(), 111);  // same side as unturned
    // Counter-clockwise: the right end is now at the top, the top edge at the left.
    EXPECT_EQ(Px(ov, 55, 10)[2], 200);
    EXPECT_EQ(Px(ov, 55, 100)[2], 60);
    EXPECT_EQ(Px(ov, 32, 55)[1], 200);
    EXPECT_EQ(Px(ov, 78, 55)[1], 60);
    EXPECT_EQ(Px(ov, 5, 55)[3], 0);  // outside the turned picture: transparent
}

TEST(BuildOverlay, MatchesThePlainLoopsForAnyThreadCount) {
    std::mt19937 rng(21);
    for (int round = 0; round < 12; ++round) {
        Fixture f;
        f.Picture(1 + rng() % 150, 1 + rng() % 120, rng());
        f.stage.m_fAngle = std::uniform_real_distribution<float>(-7.0f, 7.0f)(rng);
        const CImage& picture = f.stage.m_imgPicture;
        CImage want;
        RefOverlay(picture, ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), 1.0f), f.stage.m_fAngle,
                   want);
        ForThreadsAndIsas({1, 2, 3}, [&](int threads, Isa isa) {
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs, KernelsFor<OverlayKernels>(isa)));
            ASSERT_TRUE(SamePixels(f.stage.m_imgOverlay, want)) << "round " << round << ", angle " << f.stage.m_fAngle
                                                                << ", threads " << threads << ", " << IsaName(isa);
        });
        if (HasFatalFailure()) return;
    }
}

// Source positions just below an integer must truncate down: at angle 0.3 the
// overlay pixel (921, 287) of a 1000 x 1000 picture maps to y = 161.99999 and
// takes row 161. This needs C and S rounded to single precision before use.
TEST(BuildOverlay, RotationUsesSinglePrecisionCosineAndSineAsWritten) {
    Fixture f;
    CImage& picture = f.stage.m_imgPicture;
    ASSERT_TRUE(picture.Create(1000, 1000, 24));
    for (int y = 0; y < 1000; ++y) {
        for (int x = 0; x < 1000; ++x) {
            SetPixel(picture, x, y, uint8_t(x), uint8_t((x >> 8) | ((y >> 8) << 4)), uint8_t(y));
        }
    }
    f.stage.m_fAngle = 0.3f;
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const CImage& overlay = f.stage.m_imgOverlay;
    ASSERT_EQ(overlay.GetWidth(), 1414);
    const uint8_t* p = Px(overlay, 921, 287);
    EXPECT_EQ(p[0] | ((p[1] & 15) << 8), 828);
    EXPECT_EQ(p[2] | ((p[1] >> 4) << 8), 161);
    CImage want;
    RefOverlay(picture, ComputeOverlayGeometry(1000, 1000, 1.0f), 0.3f, want);
    EXPECT_TRUE(SamePixels(overlay, want));
}

TEST(BuildOverlay, RebuildingWithUnchangedInputsGivesIdenticalImages) {
    Fixture f;
    f.Picture(37, 23, 5);
    f.stage.m_fZoom = 1.7f;
    f.stage.m_fAngle = 0.3f;
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    CImage first;
    Duplicate(f.stage.m_imgOverlay, first);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_TRUE(SamePixels(f.stage.m_imgOverlay, first));
}

TEST(BuildOverlay, NoPictureOrTooSmallZoomLeavesTheOverlayAlone) {
    Fixture f, other;
    LogCapture log(f.stage), otherLog(other.stage);
    EXPECT_FALSE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_TRUE(f.stage.m_imgOverlay.IsNull());
    EXPECT_TRUE(log.text.empty());

    f.Picture(3, 3);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const uint8_t* before = f.stage.m_imgOverlay.GetBits();
    f.stage.m_fZoom = 0.3f;
    EXPECT_FALSE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_EQ(log.text, "画像設定不可\n");
    EXPECT_TRUE(otherLog.text.empty());  // each stage's log has its own lines
    EXPECT_EQ(f.stage.m_imgOverlay.GetBits(), before);
    f.stage.m_fZoom = -2.0f;
    EXPECT_FALSE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

// Each image the builder creates, in order, failing in turn.
TEST(BuildOverlay, EachFailedCreationShowsItsMessageAndLeavesTheSpecifiedState) {
    struct Case {
        int successesBefore;
        const char* message;
        bool overlayKept, overlayEmpty, workEmpty;
    };
    const Case cases[] = {
        {0, "作業領域の確保に失敗しました", true, false, false},  // zoomed picture
        {1, "作業領域の確保に失敗しました", true, false, false},  // rotation canvas
        {2, "重ね画像の更新に失敗しました", false, true, false},  // overlay
        {3, "重ね画像の更新に失敗しました", false, false, true},  // scratch copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.successesBefore);
        Fixture f;
        f.Picture(20, 10);
        ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
        const uint8_t* oldOverlay = f.stage.m_imgOverlay.GetBits();
        f.stage.m_fZoom = 2.0f;
        f.allocator.FailCreationAfter(c.successesBefore);
        EXPECT_FALSE(BuildOverlay(f.stage, f.dialogs));
        f.allocator.FailCreationAfter(-1);
        EXPECT_EQ(f.dialogs.boxes, std::vector<std::string>{std::string("Error: ") + c.message});
        if (c.overlayKept) {
            EXPECT_EQ(f.stage.m_imgOverlay.GetBits(), oldOverlay);
        }
        EXPECT_EQ(f.stage.m_imgOverlay.IsNull(), c.overlayEmpty);
        EXPECT_EQ(f.stage.m_imgOverlayWork.IsNull(), c.workEmpty);
        if (c.workEmpty) {  // the new overlay exists, not yet filled: all transparent
            const CImage& ov = f.stage.m_imgOverlay;
            EXPECT_EQ(ov.GetWidth(), 44);
            for (int64_t i = 0; i < ov.GetStorageSize(); ++i) ASSERT_EQ(ov.GetStorage()[i], 0);
        }
    }
}

// The builder on images of its own: the stage's pixels from its picture and
// shape, the stage untouched, every image made by the allocator given, and
// each failure told as its step, with nothing shown.
TEST(BuildOverlay, BuildsFromPictureShapeAndAllocatorIntoTheImagesGiven) {
    Fixture f;
    LogCapture log(f.stage);
    f.Picture(20, 10);
    OverlayShape shape;
    shape.zoom = 2.0f;
    shape.angle = 0.3f;
    shape.treatment.grid = true;
    shape.treatment.look = PictureLookGrey;
    CImage overlay, scratch, look;
    uint64_t lookKey = 0;
    const OverlayImages images{overlay, scratch, look, lookKey};
    const int64_t held = f.allocator.StorageInUse();
    const BuildResult built = BuildOverlay(f.stage.m_imgPicture, shape, &f.allocator, images);
    EXPECT_EQ(built.outcome, BuildOutcome::Built);
    EXPECT_EQ(built.Message(), nullptr);
    for (const CImage* image : {&overlay, &scratch, &look}) EXPECT_EQ(image->Allocator(), &f.allocator);
    EXPECT_GE(f.allocator.StorageInUse() - held,
              overlay.GetStorageSize() + scratch.GetStorageSize() + look.GetStorageSize());
    EXPECT_TRUE(f.stage.m_imgOverlay.IsNull());
    EXPECT_EQ(f.stage.m_view.overlayBuilds, 0u);
    ApplyShape(f.stage, shape);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_TRUE(SamePixels(overlay, f.stage.m_imgOverlay));

    struct Case {
        float zoom;
        int successesBefore;
        BuildOutcome outcome;
        BuildStep step;
        const char* message;
    };
    const Case cases[] = {
        {0.01f, -1, BuildOutcome::Unchanged, BuildStep::ZoomedSize, "画像設定不可\n"},
        {3.0f, 0, BuildOutcome::Failed, BuildStep::ZoomedPicture, "作業領域の確保に失敗しました"},
        {3.0f, 1, BuildOutcome::Failed, BuildStep::Canvas, "作業領域の確保に失敗しました"},
        {3.0f, 2, BuildOutcome::Failed, BuildStep::Overlay, "重ね画像の更新に失敗しました"},
        {3.0f, 3, BuildOutcome::Failed, BuildStep::Scratch, "重ね画像の更新に失敗しました"},
    };
    shape.treatment.look = PictureLookColour;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.successesBefore);
        shape.zoom = c.zoom;
        f.allocator.FailCreationAfter(c.successesBefore);
        const BuildResult result = BuildOverlay(f.stage.m_imgPicture, shape, &f.allocator, images);
        f.allocator.FailCreationAfter(-1);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.failed, c.step);
        EXPECT_STREQ(result.Message(), c.message);
    }
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_TRUE(log.text.empty());
}

// A failed step told through the dialogs, or quietly to the log alone; the
// zoomed size's debug line goes to the log either way.
TEST(BuildOverlay, ReportBuildShowsOrLogsEachStepAsSpecified) {
    struct Case {
        BuildResult result;
        std::vector<std::string> boxes;
        std::string log, quietLog;
    };
    const Case cases[] = {
        {{BuildOutcome::Built}, {}, "", ""},
        {{BuildOutcome::Unchanged}, {}, "", ""},
        {{BuildOutcome::Pending}, {}, "", ""},
        {{BuildOutcome::Unchanged, BuildStep::ZoomedSize}, {}, "画像設定不可\n", "画像設定不可\n"},
        {{BuildOutcome::Failed, BuildStep::ZoomedPicture},
         {"Error: 作業領域の確保に失敗しました"},
         "",
         "作業領域の確保に失敗しました"},
        {{BuildOutcome::Failed, BuildStep::Canvas},
         {"Error: 作業領域の確保に失敗しました"},
         "",
         "作業領域の確保に失敗しました"},
        {{BuildOutcome::Failed, BuildStep::Overlay},
         {"Error: 重ね画像の更新に失敗しました"},
         "",
         "重ね画像の更新に失敗しました"},
        {{BuildOutcome::Failed, BuildStep::Scratch},
         {"Error: 重ね画像の更新に失敗しました"},
         "",
         "重ね画像の更新に失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result.failed));
        std::string text, quietText;
        Log log([&](std::string_view s) { text += s; }), quietLog([&](std::string_view s) { quietText += s; });
        ScriptedDialogs dialogs;
        ReportBuild(c.result, &dialogs, &log);
        ReportBuild(c.result, nullptr, &quietLog);
        ReportBuild(c.result, nullptr, nullptr);  // no log: nowhere
        EXPECT_EQ(dialogs.boxes, c.boxes);
        EXPECT_EQ(text, c.log);
        EXPECT_EQ(quietText, c.quietLog);
    }
}

TEST(BuildOverlay, ZoomBeyondTheImageSizeBoundFailsCleanly) {
    Fixture f;
    f.Picture(2, 2);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    f.stage.m_fZoom = 30000.0f;  // a 60000 x 60000 work area would need 10 GiB
    EXPECT_FALSE(BuildOverlay(f.stage, f.dialogs));
    EXPECT_EQ(f.dialogs.boxes, std::vector<std::string>{"Error: 作業領域の確保に失敗しました"});
    EXPECT_EQ(f.stage.m_imgOverlay.GetWidth(), 2);  // the previous overlay stays
}

// Angles no control gives, as a broken pose could leave them, with the grid
// drawn and with a fitted picture: each build is defined, and an angle that
// is not finite shows no pixel.
TEST(BuildOverlay, AnglesThatAreNotFiniteOrHugeBuildDefinedOverlays) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = HUGE_VALF;
    const float angles[] = {
        kNaN, kInf, -kInf, 1e30f, -std::numeric_limits<float>::max(), 1e-30f, float(std::numbers::pi / 2)};
    for (const bool fitted : {false, true}) {
        for (const float angle : angles) {
            SCOPED_TRACE(testing::Message() << (fitted ? "fitted " : "") << angle);
            Fixture f;
            f.Picture(40, 30);
            f.stage.m_treatment.grid = true;
            f.stage.m_treatment.fit.active = fitted;
            const double fx[4] = {4, 36, 40, 0}, fy[4] = {0, 1, 30, 29};
            std::copy(fx, fx + 4, f.stage.m_treatment.fit.x);
            std::copy(fy, fy + 4, f.stage.m_treatment.fit.y);
            f.stage.m_fAngle = angle;
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
            const CImage& ov = f.stage.m_imgOverlay;
            EXPECT_EQ(ov.GetWidth(), 50);
            if (std::isfinite(angle)) continue;
            for (int64_t i = 0; i < ov.GetStorageSize(); ++i) ASSERT_EQ(ov.GetStorage()[i], 0);
        }
    }
}

// The builder's result against the three plain passes: a whole zoomed
// picture from the stretch, the rotation, the key.
TEST(BuildOverlay, EqualsTheStretchRotationAndKeyDoneWhole) {
    std::mt19937 rng(5);
    for (const int bpp : {8, 24, 32}) {
        for (const float zoom : {0.7f, 1.0f, 1.7f, 3.0f}) {
            Fixture f;
            ASSERT_TRUE(f.stage.m_imgPicture.Create(1 + rng() % 60, 1 + rng() % 50, bpp));
            FillRandom(f.stage.m_imgPicture, rng());
            f.stage.m_fZoom = zoom;
            f.stage.m_fAngle = std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
            const CImage& picture = f.stage.m_imgPicture;
            const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), zoom);
            if (g.w <= 0 || g.h <= 0) continue;
            SCOPED_TRACE(std::to_string(bpp) + " bits, zoom " + std::to_string(zoom));
            CImage want;
            RefOverlay(picture, g, f.stage.m_fAngle, want);
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
            EXPECT_TRUE(SamePixels(f.stage.m_imgOverlay, want));
            EXPECT_EQ(f.stage.m_imgOverlayWork.GetWidth(), g.n);
        }
    }
}

// The builder against the stretch, rotation and key done whole, over the
// shapes where a fast path could slip: zoomed sizes odd and even, one-pixel
// pictures and strips, angles at and next to 0, quarter and half turns both
// ways, pictures stored top-down and bottom-up, with and without the SIMD
// rows, on one and two threads.
TEST(BuildOverlay, MatchesTheWholePassesAcrossShapesAnglesAndPaths) {
    const float quarter = static_cast<float>(std::numbers::pi / 2), half = static_cast<float>(std::numbers::pi);
    const float angles[] = {0.0f,
                            -0.0f,
                            1e-7f,
                            -1e-7f,
                            0.3f,
                            -0.3f,
                            quarter,
                            std::nextafter(quarter, 0.0f),
                            std::nextafter(quarter, 2.0f),
                            -quarter,
                            half,
                            -half,
                            std::nextafter(half, 0.0f),
                            2.5f,
                            -2.0f,
                            6.2f};
    struct Shape {
        int w, h;
        float zoom;
    };
    const Shape shapes[] = {{1, 1, 1.0f},   {1, 9, 1.0f},    {9, 1, 2.0f},   {2, 3, 1.5f},  {33, 20, 1.0f},
                            {33, 20, 0.5f}, {40, 31, 1.25f}, {17, 64, 2.6f}, {64, 17, 0.9f}};
    std::mt19937 rng(77);
    for (const Shape& shape : shapes) {
        for (const int bpp : {24, 32}) {
            for (const bool topDown : {false, true}) {
                Fixture f;
                ASSERT_TRUE(f.stage.m_imgPicture.Create(shape.w, topDown ? -shape.h : shape.h, bpp));
                FillRandom(f.stage.m_imgPicture, rng());
                f.stage.m_fZoom = shape.zoom;
                const CImage& picture = f.stage.m_imgPicture;
                const OverlayGeometry g = ComputeOverlayGeometry(shape.w, shape.h, shape.zoom);
                ASSERT_GT(g.w, 0);
                for (const float angle : angles) {
                    CImage want;
                    RefOverlay(picture, g, angle, want);
                    f.stage.m_fAngle = angle;
                    ForThreadsAndIsas({1, 2}, [&](int threads, Isa isa) {
                        ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs, KernelsFor<OverlayKernels>(isa)));
                        ASSERT_TRUE(SamePixels(f.stage.m_imgOverlay, want))
                            << shape.w << "x" << shape.h << " zoom " << shape.zoom << ", " << bpp << " bits"
                            << (topDown ? " top-down" : "") << ", angle " << angle << ", threads " << threads << ", "
                            << IsaName(isa);
                    });
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Larger pictures at random zooms and angles, so that the SIMD rows run long
// stretches and every zoom table shape appears.
// A picture turned over, left for right or top for bottom or both, before it
// is zoomed and rotated: across zooms, angles and paths.
TEST(BuildOverlay, TurnsThePictureOverBeforeItsRotation) {
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    Fixture f;
    f.Picture(33, 20, 5);
    for (const auto& [mirrored, flipped] : {std::pair{true, false}, {false, true}, {true, true}}) {
        for (const float zoom : {1.0f, 1.7f, 0.6f}) {
            for (const float angle : {0.0f, 0.4f, -quarter, 2.5f}) {
                const OverlayGeometry g = ComputeOverlayGeometry(33, 20, zoom);
                CImage want;
                RefOverlay(f.stage.m_imgPicture, g, angle, want, mirrored, flipped);
                f.stage.m_treatment.mirrored = mirrored;
                f.stage.m_treatment.flipped = flipped;
                f.stage.m_fZoom = zoom;
                f.stage.m_fAngle = angle;
                for (const Isa isa : SupportedIsas()) {
                    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs, KernelsFor<OverlayKernels>(isa)));
                    ASSERT_TRUE(SamePixels(f.stage.m_imgOverlay, want))
                        << mirrored << flipped << " zoom " << zoom << " angle " << angle << " " << IsaName(isa);
                }
            }
        }
    }
}

TEST(BuildOverlay, MatchesTheWholePassesAtRandomZoomsAndAngles) {
    std::mt19937 rng(91);
    for (int round = 0; round < 10; ++round) {
        Fixture f;
        f.Picture(1 + rng() % 300, 1 + rng() % 200, rng());
        f.stage.m_fZoom = std::uniform_real_distribution<float>(0.2f, 2.5f)(rng);
        f.stage.m_fAngle = std::uniform_real_distribution<float>(-7.0f, 7.0f)(rng);
        const CImage& picture = f.stage.m_imgPicture;
        const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), f.stage.m_fZoom);
        if (g.w <= 0 || g.h <= 0) continue;
        CImage want;
        RefOverlay(picture, g, f.stage.m_fAngle, want);
        for (const Isa isa : SupportedIsas()) {
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs, KernelsFor<OverlayKernels>(isa)));
            ASSERT_TRUE(SamePixels(f.stage.m_imgOverlay, want))
                << "round " << round << ", zoom " << f.stage.m_fZoom << ", angle " << f.stage.m_fAngle << ", "
                << IsaName(isa);
        }
    }
}

// A zoom step holds little more than its results: the new overlay, the new
// scratch image and, until the overlay exists, the old scratch image, not a
// whole zoomed picture and canvas beside them.
TEST(BuildOverlay, ZoomStepHoldsLittleBesideTheNewImages) {
    Fixture f;
    f.Picture(1600, 1000);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const int64_t picture = f.stage.m_imgPicture.GetStorageSize();
    const int64_t oldWork = f.stage.m_imgOverlayWork.GetStorageSize();
    f.stage.m_fZoom = 2.0f;
    f.allocator.ResetPeakStorage();
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const int64_t overlay = f.stage.m_imgOverlay.GetStorageSize();  // N = 3773: 57 MB
    const int64_t work = f.stage.m_imgOverlayWork.GetStorageSize();
    // Besides: the picture's own 24-bit copy and a row per thread.
    const int64_t besides = picture + int64_t{3773} * 3 * omp_get_max_threads() + 4096;
    EXPECT_LE(f.allocator.PeakStorage() - picture, std::max(oldWork + overlay, overlay + work) + besides);
}

}  // namespace
