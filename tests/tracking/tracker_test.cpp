// Template capture, region copy, the tracking command and the paint's
// tracking step, up to the overlay following moving content through
// repeated composite paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Log.h"
#include "support/ImageTestUtil.h"
#include "support/MovingScene.h"
#include "tracking/TemplateTracker.h"
#include "view/Composite.h"
#include "support/ScriptedDialogs.h"
#include "support/FrameTestUtil.h"
#include "support/TestState.h"

namespace {

void FillColor(CImage& img, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = 0; y < img.GetHeight(); ++y) {
        for (int x = 0; x < img.GetWidth(); ++x) SetPixel(img, x, y, b, g, r);
    }
}

// Whether dest's pixels equal the block of src at (x, y).
::testing::AssertionResult SameAsBlock(const CImage& dest, const CImage& src, int x, int y) {
    for (int ty = 0; ty < dest.GetHeight(); ++ty) {
        for (int tx = 0; tx < dest.GetWidth(); ++tx) {
            if (std::memcmp(Px(dest, tx, ty), Px(src, x + tx, y + ty), 3) != 0) {
                return ::testing::AssertionFailure() << "differs at (" << tx << ", " << ty << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void Paste(CImage& frame, const CImage& block, int x, int y) {
    for (int ty = 0; ty < block.GetHeight(); ++ty) {
        for (int tx = 0; tx < block.GetWidth(); ++tx) std::memcpy(Px(frame, x + tx, y + ty), Px(block, tx, ty), 3);
    }
}

// A 640 x 480 textured camera frame shown at 1280 x 720 (scales 2.0 and 1.5)
// and an 80-pixel overlay at (100, 50).
struct TrackingScene {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    TrackingScene() {
        EXPECT_TRUE(stage.m_frames.Create(640, 480));
        PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 21); });
        ResizeView(stage, 1280, 720);
        EXPECT_TRUE(stage.m_imgOverlay.Create(80, 80, 32, CImage::createAlphaChannel));
        EXPECT_TRUE(stage.m_imgOverlayWork.Create(80, 80, 32, CImage::createAlphaChannel));
        stage.m_nOverlayX = 100;
        stage.m_nOverlayY = 50;
    }
};

TEST(CopyRegion, CopiesTheRectangleUprightWhateverTheRowOrder) {
    for (bool topDown : {false, true}) {
        for (int size : {13, 301}) {  // a small copy and one large enough to be split over threads
            CImage src, dest;
            ASSERT_TRUE(src.Create(size + 37, topDown ? -(size + 20) : size + 20, 24));
            FillRandom(src, 7);
            ASSERT_TRUE(dest.Create(size, size - 6, 24));
            SetPadding(dest);
            const RECT r{5, 9, 5 + size, 9 + size - 6};
            ASSERT_TRUE(CopyRegion(src, r, dest));
            EXPECT_TRUE(SameAsBlock(dest, src, 5, 9)) << topDown << " " << size;
            EXPECT_TRUE(PaddingIntact(dest));
        }
    }
    // A 32-bit source gives its blue, green and red bytes.
    CImage src32, dest;
    ASSERT_TRUE(src32.Create(20, 20, 32, CImage::createAlphaChannel));
    FillRandom(src32, 8);
    ASSERT_TRUE(dest.Create(7, 5, 24));
    ASSERT_TRUE(CopyRegion(src32, {3, 4, 10, 9}, dest));
    EXPECT_TRUE(SameAsBlock(dest, src32, 3, 4));
}

TEST(CopyRegion, RefusesEmptyImagesMismatchedSizesAndRectanglesOutsideTheSource) {
    CImage src, dest, empty;
    ASSERT_TRUE(src.Create(40, 30, 24));
    FillRandom(src, 9);
    ASSERT_TRUE(dest.Create(10, 10, 24));
    struct Case {
        const char* name;
        const CImage& s;
        RECT r;
        CImage& d;
    };
    const Case cases[] = {
        {"empty source", empty, {0, 0, 10, 10}, dest},     {"empty destination", src, {0, 0, 10, 10}, empty},
        {"width differs", src, {0, 0, 11, 10}, dest},      {"height differs", src, {0, 0, 10, 9}, dest},
        {"left of the source", src, {-1, 0, 9, 10}, dest}, {"below the source", src, {0, 25, 10, 35}, dest},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CopyRegion(c.s, c.r, c.d)) << c.name;
        EXPECT_EQ(Px(dest, 0, 0)[0], 0) << c.name;  // nothing copied
    }
}

TEST(CaptureTemplate, CutsTheOverlaySquareInFramePixelsClippedToTheFrame) {
    struct Case {
        int ox, oy;
        std::optional<RECT> cut;  // nothing: the square misses the frame
    };
    const Case cases[] = {
        {100, 50, RECT{50, 33, 90, 86}},        // 40 x 53
        {-40, 50, RECT{0, 33, 20, 86}},         // partly left of the frame
        {1240, 700, RECT{620, 466, 640, 480}},  // partly right of and below it
        {1400, 50, std::nullopt},               // wholly right of it
        {-200, 50, std::nullopt},               // wholly left of it
        {100, -130, std::nullopt},              // wholly above it
    };
    for (const Case& c : cases) {
        TrackingScene scene;
        OverlayStage& stage = scene.stage;
        stage.m_nOverlayX = c.ox;
        stage.m_nOverlayY = c.oy;
        stage.m_bOverlayVisible = 0;  // hidden and not tracking: the capture still runs
        stage.m_nTracking = TrackingOff;
        ASSERT_TRUE(stage.m_imgTemplate.Create(5, 5, 24));  // the old template always goes
        LogCapture log(stage);
        CaptureTemplate(stage, scene.dialogs);
        EXPECT_TRUE(scene.dialogs.boxes.empty());
        if (!c.cut) {
            EXPECT_TRUE(stage.m_imgTemplate.IsNull()) << c.ox;
            EXPECT_EQ(log.text, "追跡画像設定不可\n");
            continue;
        }
        const CImage& t = stage.m_imgTemplate;
        ASSERT_FALSE(t.IsNull()) << c.ox;
        EXPECT_EQ(t.GetWidth(), c.cut->right - c.cut->left) << c.ox;
        EXPECT_EQ(t.GetHeight(), c.cut->bottom - c.cut->top) << c.ox;
        EXPECT_EQ(t.GetBPP(), 24);
        EXPECT_FALSE(t.IsTopDown());
        EXPECT_TRUE(SameAsBlock(t, stage.m_frames.Current(), c.cut->left, c.cut->top)) << c.ox;
        EXPECT_TRUE(log.text.empty());
    }
}

TEST(CaptureTemplate, FailedCreationShowsTheViewBoxAndLeavesNoTemplate) {
    TestAllocator allocator;
    TrackingScene scene;
    ASSERT_TRUE(scene.stage.m_imgTemplate.Create(5, 5, 24));
    LogCapture log(scene.stage);
    scene.stage.SetImageAllocator(&allocator);
    allocator.FailCreationAfter(0);
    CaptureTemplate(scene.stage, scene.dialogs);
    EXPECT_TRUE(scene.stage.m_imgTemplate.IsNull());
    EXPECT_EQ(scene.dialogs.boxes, std::vector<std::string>{"view: 追跡画像用領域の確保に失敗しました"});
    EXPECT_TRUE(log.text.empty());
}

TEST(ToggleTracking, OffBecomesOnAndOnOrPausedBecomesOff) {
    const std::pair<int32_t, int32_t> cases[] = {
        {TrackingOff, TrackingOn}, {TrackingOn, TrackingOff}, {TrackingPaused, TrackingOff}};
    for (auto [from, to] : cases) {
        OverlayStage stage;
        stage.m_nTracking = from;
        ToggleTracking(stage);
        EXPECT_EQ(stage.m_nTracking, to) << from;
    }
}

// The template of the scene (40 x 53 at (50, 33)) pasted elsewhere in the
// frame: found only where the window (40, 23, 100, 96) has a candidate for it,
// that is with its left from 40 to 71 and its top from 23 to 58.
TEST(TrackOverlay, SearchesTheWindowAroundTheOverlayAndMovesItToTheResult) {
    struct Case {
        int x, y;
        bool found;
    };
    const Case cases[] = {
        {52, 30, true},  {40, 23, true},  {71, 58, true},  {39, 23, false},
        {72, 30, false}, {52, 22, false}, {52, 59, false},
    };
    for (const Case& c : cases) {
        TrackingScene scene;
        OverlayStage& stage = scene.stage;
        CaptureTemplate(stage, scene.dialogs);
        ASSERT_EQ(stage.m_imgTemplate.GetWidth(), 40);
        ASSERT_EQ(stage.m_imgTemplate.GetHeight(), 53);
        PublishFrame(stage.m_frames, [&](CImage& image) { Paste(image, stage.m_imgTemplate, c.x, c.y); });
        stage.m_nTracking = TrackingOn;
        TrackOverlay(stage);
        const bool atPaste = stage.m_nOverlayX == int(c.x * 2.0) && stage.m_nOverlayY == int(c.y * 1.5);
        EXPECT_EQ(atPaste, c.found) << c.x << ", " << c.y << " -> " << stage.m_nOverlayX << ", " << stage.m_nOverlayY;
    }
    // The worked case: a result of (52, 30) puts the overlay at (104, 45).
    TrackingScene scene;
    CaptureTemplate(scene.stage, scene.dialogs);
    PublishFrame(scene.stage.m_frames, [&](CImage& image) { Paste(image, scene.stage.m_imgTemplate, 52, 30); });
    scene.stage.m_nTracking = TrackingOn;
    TrackOverlay(scene.stage);
    EXPECT_EQ(scene.stage.m_nOverlayX, 104);
    EXPECT_EQ(scene.stage.m_nOverlayY, 45);
}

TEST(TrackOverlay, RunsOnlyWhenAllFiveConditionsHoldAndACandidateWasExamined) {
    struct Case {
        const char* name;
        void (*change)(OverlayStage&);
    };
    const Case cases[] = {
        {"no camera frame", [](OverlayStage& s) { s.m_frames.Destroy(); }},
        {"no overlay", [](OverlayStage& s) { s.m_imgOverlay.Destroy(); }},
        {"overlay hidden", [](OverlayStage& s) { s.m_bOverlayVisible = 0; }},
        {"overlay flag not exactly 1", [](OverlayStage& s) { s.m_bOverlayVisible = 2; }},
        {"no template", [](OverlayStage& s) { s.m_imgTemplate.Destroy(); }},
        {"tracking off", [](OverlayStage& s) { s.m_nTracking = TrackingOff; }},
        {"tracking paused", [](OverlayStage& s) { s.m_nTracking = TrackingPaused; }},
        {"no candidate examined",
         [](OverlayStage& s) {
             s.m_imgTemplate.Destroy();
             s.m_imgTemplate.Create(2, 40, 24);  // narrower than 3: no sampled pixel
         }},
        {"zero display scale", [](OverlayStage& s) { s.m_fScaleX = 0.0f; }},
    };
    for (const Case& c : cases) {
        TrackingScene scene;
        OverlayStage& stage = scene.stage;
        CaptureTemplate(stage, scene.dialogs);
        PublishFrame(stage.m_frames,
                     [&](CImage& image) { Paste(image, stage.m_imgTemplate, 52, 30); });  // would move it to (104, 45)
        stage.m_nTracking = TrackingOn;
        c.change(stage);
        TrackOverlay(stage);
        EXPECT_EQ(stage.m_nOverlayX, 100) << c.name;
        EXPECT_EQ(stage.m_nOverlayY, 50) << c.name;
    }
}

// On a uniform frame every candidate ties and the window's top-left wins: the
// overlay creeps 10 frame pixels up and left per paint until the window meets
// the frame's corner, where the clipped window keeps it.
TEST(TrackOverlay, UniformFrameCreepsToTheCornerThroughTheClippedWindow) {
    TrackingScene scene;
    OverlayStage& stage = scene.stage;
    PublishFrame(stage.m_frames, [&](CImage& image) { FillColor(image, 70, 70, 70); });
    CaptureTemplate(stage, scene.dialogs);
    stage.m_nTracking = TrackingOn;
    const int wantX[] = {80, 60, 40, 20, 0, 0};
    const int wantY[] = {34, 18, 3, 0, 0, 0};
    for (int step = 0; step < 6; ++step) {
        TrackOverlay(stage);
        EXPECT_EQ(stage.m_nOverlayX, wantX[step]) << step;
        EXPECT_EQ(stage.m_nOverlayY, wantY[step]) << step;
    }
    // fx = 3.5: left = trunc(-6.5) = -6, clipped to 0 (unclipped it would give -12).
    stage.m_nOverlayX = 7;
    TrackOverlay(stage);
    EXPECT_EQ(stage.m_nOverlayX, 0);
}

// Both readers of the camera frame read the newest complete one: a frame the
// capture thread is still writing is not seen until it is published.
TEST(CameraFrameReaders, CaptureAndTrackingReadTheNewestCompleteFrame) {
    for (bool tracking : {false, true}) {
        TrackingScene scene;
        OverlayStage& stage = scene.stage;
        CaptureTemplate(stage, scene.dialogs);
        CImage templ;
        ASSERT_TRUE(templ.Create(40, 53, 24));
        ASSERT_TRUE(CopyRegion(stage.m_frames.Current(), {50, 33, 90, 86}, templ));
        stage.m_nTracking = TrackingOn;
        const int x0 = stage.m_nOverlayX, y0 = stage.m_nOverlayY;
        CImage* writing = stage.m_frames.BeginFrame();
        ASSERT_NE(writing, nullptr);
        ASSERT_TRUE(CopyRegion(stage.m_frames.Current(), {0, 0, 640, 480}, *writing));
        if (tracking) Paste(*writing, templ, 52, 30);  // the content moved
        else FillColor(*writing, 1, 2, 3);
        for (bool published : {false, true}) {
            if (published) stage.m_frames.PublishFrame(0);
            if (tracking) {
                TrackOverlay(stage);
                if (published) {
                    EXPECT_EQ(stage.m_nOverlayX, 104);
                    EXPECT_EQ(stage.m_nOverlayY, 45);
                } else {  // where the unmoved content lies
                    EXPECT_NEAR(stage.m_nOverlayX, x0, 2);
                    EXPECT_NEAR(stage.m_nOverlayY, y0, 2);
                }
            } else {
                CaptureTemplate(stage, scene.dialogs);
                EXPECT_EQ(Px(stage.m_imgTemplate, 39, 52)[2] == 3, published);
            }
        }
    }
}

// While the view is frozen, tracking rests and a release cuts the template
// from the frame the view shows; live again, both read the newest frame.
TEST(CameraFrameReaders, AFrozenViewKeepsItsFrameForTrackingAndTemplate) {
    TrackingScene scene;
    OverlayStage& stage = scene.stage;
    CaptureTemplate(stage, scene.dialogs);
    CImage templ, frozenTempl;
    ASSERT_TRUE(templ.Create(40, 53, 24));
    ASSERT_TRUE(CopyRegion(stage.m_frames.Current(), {50, 33, 90, 86}, templ));
    Duplicate(stage.m_imgTemplate, frozenTempl);
    stage.m_nTracking = TrackingOn;
    const int x0 = stage.m_nOverlayX, y0 = stage.m_nOverlayY;
    stage.m_frames.SetFrozen(true);
    PublishFrame(stage.m_frames, [&](CImage& image) { Paste(image, templ, 52, 30); });  // the content moved
    TrackOverlay(stage);
    EXPECT_EQ(stage.m_nOverlayX, x0);
    EXPECT_EQ(stage.m_nOverlayY, y0);
    CaptureTemplate(stage, scene.dialogs);
    EXPECT_TRUE(SamePixels(stage.m_imgTemplate, frozenTempl));
    stage.m_frames.SetFrozen(false);
    TrackOverlay(stage);
    EXPECT_EQ(stage.m_nOverlayX, 104);
    EXPECT_EQ(stage.m_nOverlayY, 45);
}

// The camera shows a window of a larger textured world that moves by a known
// offset per frame; the overlay, dropped once, follows the content through
// repeated composite paints.
TEST(TrackingEndToEnd, OverlayFollowsContentMovingAcrossFrames) {
    CImage world;
    ASSERT_TRUE(world.Create(480, 400, 24));
    FillRandom(world, 33);
    // Content motion per frame in frame pixels: right and down, then left and down.
    std::vector<std::pair<int, int>> moves(12, {2, 1});
    moves.insert(moves.end(), 12, {-3, 2});

    for (auto [clientW, clientH] : {std::pair{640, 480}, std::pair{480, 360}}) {
        OverlayStage stage;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(stage.m_frames.Create(320, 240));
        int worldX = 100, worldY = 60;  // the camera's window into the world
        auto shoot = [&] {
            PublishFrame(stage.m_frames, [&](CImage& image) {
                for (int y = 0; y < 240; ++y) std::memcpy(Px(image, 0, y), Px(world, worldX, worldY + y), 320 * 3);
            });
        };
        shoot();
        ResizeView(stage, clientW, clientH);
        const double sx = stage.m_fScaleX, sy = stage.m_fScaleY;
        ASSERT_TRUE(stage.m_imgOverlay.Create(80, 80, 32, CImage::createAlphaChannel));
        ASSERT_TRUE(stage.m_imgOverlayWork.Create(80, 80, 32, CImage::createAlphaChannel));
        stage.m_nOverlayX = 150;
        stage.m_nOverlayY = 120;
        CaptureTemplate(stage, dialogs);  // the drop
        ASSERT_FALSE(stage.m_imgTemplate.IsNull());
        int frameX = int(150 / sx), frameY = int(120 / sy);  // where the template was cut
        stage.m_nTracking = TrackingOn;

        for (auto [dx, dy] : moves) {
            worldX -= dx;
            worldY -= dy;
            frameX += dx;
            frameY += dy;
            shoot();
            PaintComposite(stage, nullptr);
            ASSERT_EQ(stage.m_nOverlayX, int(frameX * sx)) << clientW;
            ASSERT_EQ(stage.m_nOverlayY, int(frameY * sy)) << clientW;
        }
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// A large overlay over a camera-like scene moving every frame, with fresh
// sensor noise each time: the overlay follows the content to the pixel.
TEST(TrackingEndToEnd, LargeOverlayFollowsNoisyTexturedContentMovingEveryFrame) {
    MovingScene scene;
    OverlayStage stage;
    ScriptedDialogs dialogs;
    SetUpTracking(stage, scene, dialogs);

    int x = 140, y = 60;  // where the content under the overlay now lies
    for (int frame = 0; frame < 40; ++frame) {
        const auto [dx, dy] = MovingScene::kMoves[frame % 8];
        scene.Move(dx, dy);
        x += dx;
        y += dy;
        PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 100 + frame); });
        PaintComposite(stage, nullptr);
        ASSERT_EQ(stage.m_nOverlayX, x) << "frame " << frame;
        ASSERT_EQ(stage.m_nOverlayY, y) << "frame " << frame;
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
