#include <gtest/gtest.h>

#include "overlay/BuildOverlay.h"
#include "support/FakeTextPainter.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

namespace {

bool IsBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// A square overlay of one colour, opaque, as the builder would make it.
void MakeOverlay(OverlayStage& stage, int side, uint8_t b, uint8_t g, uint8_t r) {
    ASSERT_TRUE(stage.m_imgOverlay.Create(side, side, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(stage.m_imgOverlayWork.Create(side, side, 32, CImage::createAlphaChannel));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) SetPixel(stage.m_imgOverlay, x, y, b, g, r, 255);
    }
}

TEST(HandleRects, CentreBoxAndFourCornerSquaresFromTheOverlaySize) {
    OverlayStage stage;
    RECT r[kHandleCount];
    EXPECT_FALSE(GetHandleRects(stage, r));
    MakeOverlay(stage, 61, 1, 1, 1);  // 61 / 2 = 30
    ASSERT_TRUE(GetHandleRects(stage, r));
    EXPECT_EQ(r[0], (RECT{-10, -10, 70, 70}));
    EXPECT_EQ(r[1], (RECT{-10, -10, 10, 10}));
    EXPECT_EQ(r[2], (RECT{50, -10, 70, 10}));
    EXPECT_EQ(r[3], (RECT{-10, 50, 10, 70}));
    EXPECT_EQ(r[4], (RECT{50, 50, 70, 70}));
}

TEST(ResizeView, DisplayScaleAndBackBuffer) {
    OverlayStage stage;
    ResizeView(stage, 1280, 720);
    EXPECT_EQ(stage.m_fScaleX, 0.0f);  // no camera frame: scales keep their values
    EXPECT_EQ(stage.m_imgBack.GetWidth(), 1280);
    EXPECT_EQ(stage.m_imgBack.GetBPP(), 32);  // the window surface's layout
    EXPECT_TRUE(stage.m_imgBack.IsTopDown());
    ASSERT_TRUE(stage.m_frames.Create(640, 480));
    ResizeView(stage, 1280, 720);
    EXPECT_EQ(stage.m_fScaleX, 2.0f);
    EXPECT_EQ(stage.m_fScaleY, 1.5f);
    ResizeView(stage, 0, 720);  // minimised: no back buffer, paints draw nothing
    EXPECT_TRUE(stage.m_imgBack.IsNull());
    FakeTextPainter painter;
    PaintComposite(stage, &painter);
    EXPECT_TRUE(painter.calls.empty());
}

// An overlay far out, which the view's doubled scale would carry past the
// end of int: its centre is held at the end of the range of places.
TEST(KeepOverlayOnPicture, AFarPlaceIsHeldInTheRangeOfPlaces) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    stage.m_frames.Create(100, 100);
    ResizeView(stage, 100, 100);
    ASSERT_TRUE(stage.m_imgPicture.Create(40, 30, 24));
    FillRandom(stage.m_imgPicture, 1);
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    stage.m_nOverlayX = (1 << 30) - 15;   // centre 2^30 + 10
    stage.m_nOverlayY = -(1 << 30) - 35;  // centre -2^30 - 10
    const ViewMapping old = ViewMappingOf(stage);
    ResizeView(stage, 200, 200);
    KeepOverlayOnPicture(stage, nullptr, old, dialogs);
    ASSERT_EQ(stage.m_fZoom, 2.0f);
    EXPECT_EQ(CentreOf(stage).x, kCentreLimit);
    EXPECT_EQ(CentreOf(stage).y, -kCentreLimit);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(PaintComposite, NoCameraNoPictureShowsBothTextsWhiteOnBlack) {
    OverlayStage stage;
    FakeTextPainter painter;
    ResizeView(stage, 320, 200);
    FillRandom(stage.m_imgBack, 9);  // the fill must cover what was there
    PaintComposite(stage, &painter);
    ASSERT_EQ(painter.calls.size(), 2u);
    EXPECT_EQ(painter.calls[0].text, "カメラ映像がありません");
    EXPECT_EQ(painter.calls[0].x, 0);
    EXPECT_EQ(painter.calls[0].y, 0);
    EXPECT_EQ(painter.calls[1].text, "重ねる画像がありません");
    EXPECT_EQ(painter.calls[1].y, 20);
    for (const auto& c : painter.calls) {
        EXPECT_EQ(c.fg, (ColorRef{255, 255, 255}));
        EXPECT_EQ(c.bg, (ColorRef{0, 0, 0}));
    }
    EXPECT_TRUE(IsBlack(Px(stage.m_imgBack, 319, 199)));
    EXPECT_EQ(Px(stage.m_imgBack, 0, 20)[0], 255);  // the fake's glyph pixel of the second text
}

TEST(PaintComposite, CameraFrameFillsTheViewAndPictureTextShowsOverIt) {
    OverlayStage stage;
    FakeTextPainter painter;
    ASSERT_TRUE(stage.m_frames.Create(640, 480));
    PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 4); });
    ResizeView(stage, 1280, 720);
    PaintComposite(stage, &painter);
    ASSERT_EQ(painter.calls.size(), 1u);
    EXPECT_EQ(painter.calls[0].text, "重ねる画像がありません");
    // Below the text every view pixel is the frame pixel it falls on.
    for (int y = 40; y < 720; y += 7) {
        for (int x = 0; x < 1280; x += 5) {
            ASSERT_EQ(std::memcmp(Px(stage.m_imgBack, x, y), Px(stage.m_frames.Current(), x / 2, y * 480 / 720), 3), 0)
                << x << "," << y;
        }
    }
}

TEST(PaintComposite, OverlayBlendedAtItsPlaceAndClippedAtTheEdges) {
    OverlayStage stage;
    FakeTextPainter painter;
    ResizeView(stage, 100, 80);
    MakeOverlay(stage, 30, 200, 100, 0);
    stage.m_nOverlayX = -10;
    stage.m_nOverlayY = 60;
    stage.m_byAlpha = 255;
    PaintComposite(stage, &painter);
    ASSERT_EQ(painter.calls.size(), 1u);  // only the camera text
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inside = x < 20 && y >= 60;
            const uint8_t* p = Px(stage.m_imgBack, x, y);
            if (inside) {
                ASSERT_TRUE(p[0] == 200 && p[1] == 100 && p[2] == 0) << x << "," << y;
            } else if (y >= 16) {  // below the text box
                ASSERT_TRUE(IsBlack(p)) << x << "," << y;
            }
        }
    }
}

TEST(PaintComposite, HandleFramesOfASixtyPixelOverlayShowOnlyTheirInnerEdges) {
    OverlayStage stage;
    FakeTextPainter painter;
    ResizeView(stage, 60, 60);
    MakeOverlay(stage, 60, 0, 0, 0);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) Px(stage.m_imgOverlay, x, y)[3] = 0;  // keyed-out black
    }
    stage.m_bHandles = true;
    stage.m_byAlpha = 50;
    stage.m_imgBack.Destroy();
    ASSERT_TRUE(stage.m_imgBack.Create(60, 60, 24));
    // No camera: black view; the fake texts are black boxes with one white
    // pixel each, at (0, 0) and (0, 20).
    PaintComposite(stage, &painter);
    auto framed = [](int x, int y) {
        const bool rowEdge = (y == 9 || y == 50) && (x <= 9 || x >= 50);
        const bool colEdge = (x == 9 || x == 50) && (y <= 9 || y >= 50);
        return rowEdge || colEdge;
    };
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (x == 0 && (y == 0 || y == 20)) continue;
            const uint8_t* p = Px(stage.m_imgBack, x, y);
            const int want = framed(x, y) ? 50 : 0;
            ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << x << "," << y;
        }
    }
}

// Emphasised handles: each frame's white line with an opaque black one
// around its outside, both at the overlay's opacity; where a white line and
// a black one meet, white is drawn.
TEST(PaintComposite, EmphasisedHandlesCarryADarkOuterLine) {
    OverlayStage stage;
    FakeTextPainter painter;
    ASSERT_TRUE(stage.m_frames.Create(100, 100));
    PublishFrame(stage.m_frames, [](CImage& f) { std::memset(f.GetStorage(), 100, size_t(f.GetStorageSize())); });
    ResizeView(stage, 100, 100);
    MakeOverlay(stage, 100, 100, 100, 100);  // opaque grey over grey: 100 where no frame is
    stage.m_bHandles = true;
    stage.m_byAlpha = 50;
    const uint8_t plain = 100, light = 150, dark = (100 * 205 + 127) / 255;
    struct Probe {
        int x, y;
        uint8_t plain, emphasised;
    };
    const Probe probes[] = {
        {10, 50, light, light}, {9, 50, plain, dark},  {8, 50, plain, plain},   // the centre box's left side
        {29, 20, light, light}, {30, 20, plain, dark}, {31, 20, plain, plain},  // the top-left square's right side
        {10, 30, light, light}, {11, 30, plain, dark},                          // white wins where they meet
        {89, 20, light, light}, {90, 20, plain, dark},
    };
    for (const bool emphasised : {false, true}) {
        stage.m_view.handlesEmphasised = emphasised;
        PaintComposite(stage, &painter);
        for (const Probe& p : probes) {
            EXPECT_EQ(Px(stage.m_imgBack, p.x, p.y)[1], emphasised ? p.emphasised : p.plain)
                << p.x << "," << p.y << (emphasised ? " emphasised" : "");
        }
    }
}

TEST(PaintComposite, HiddenOverlayOrMissingScratchDrawsNothingForTheOverlay) {
    for (bool hidden : {true, false}) {
        OverlayStage stage;
        FakeTextPainter painter;
        ResizeView(stage, 50, 50);
        MakeOverlay(stage, 20, 255, 255, 255);
        if (hidden) stage.m_bOverlayVisible = 0;
        else stage.m_imgOverlayWork.Destroy();
        stage.m_nOverlayX = 25;
        stage.m_nOverlayY = 25;
        stage.m_byAlpha = 255;
        PaintComposite(stage, &painter);
        EXPECT_EQ(painter.calls.size(), 1u);
        EXPECT_TRUE(IsBlack(Px(stage.m_imgBack, 30, 30)));
    }
}

}  // namespace
