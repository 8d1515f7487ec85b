// The camera picture's place in the view: stretched over it, or at one scale
// for x and y between black bars, and the overlay, its fit, the template and
// the tracking kept on the picture as the view changes size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "support/FrameTestUtil.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "view/Composite.h"

namespace {

TEST(CameraPictureRect, WholeViewWhenStretchedLargestCentredFitWhenKept) {
    struct Case {
        std::string name;
        bool keep;
        int cw, ch, fw, fh;
        RECT expected;
    };
    const std::vector<Case> cases = {
        {"stretched", false, 1280, 720, 640, 480, {0, 0, 1280, 720}},
        {"4:3 on 16:9: bars left and right", true, 1280, 720, 640, 480, {160, 0, 1120, 720}},
        {"16:9 on 4:3: bars above and below", true, 640, 480, 1280, 720, {0, 60, 640, 420}},
        {"same shape: no bars", true, 1280, 960, 640, 480, {0, 0, 1280, 960}},
        {"side rounded to the nearest pixel", true, 1000, 700, 640, 480, {33, 0, 966, 700}},
        {"odd bar: the extra pixel right", true, 101, 50, 10, 10, {25, 0, 75, 50}},
        {"a sliver keeps one row", true, 100, 100, 10000, 1, {0, 49, 100, 50}},
        {"empty client", true, 0, 720, 640, 480, {0, 0, 0, 720}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CameraPictureRect(c.keep, c.cw, c.ch, c.fw, c.fh), c.expected) << c.name;
    }
}

// Kept, both scales are the shown picture's size over the frame's, and the
// client point of the picture's corner is frame pixel (0, 0).
TEST(CameraPictureRect, TheDisplayScaleMapsThroughThePicturesPlace) {
    OverlayStage stage;
    ASSERT_TRUE(stage.m_frames.Create(640, 480));
    stage.m_view.keepProportions = true;
    ResizeView(stage, 1280, 720);
    EXPECT_EQ(stage.m_fScaleX, 1.5f);
    EXPECT_EQ(stage.m_fScaleY, 1.5f);
    EXPECT_EQ(stage.m_view.pictureLeft, 160);
    EXPECT_EQ(stage.m_view.pictureTop, 0);
    EXPECT_EQ(FrameXOf(stage, 160), 0.0);
    EXPECT_EQ(ClientXOf(stage, 640), 1120.0);
    EXPECT_EQ(FrameYOf(stage, 720), 480.0);

    stage.m_view.keepProportions = false;
    ResizeView(stage, 1280, 720);
    EXPECT_EQ(stage.m_fScaleX, 2.0f);
    EXPECT_EQ(stage.m_fScaleY, 1.5f);
    EXPECT_EQ(stage.m_view.pictureLeft, 0);
}

// The picture kept: every view pixel outside it black, whatever the back
// buffer held; inside, the frame pixel it falls on.
TEST(CameraPictureRect, PaintShowsThePictureBetweenBlackBars) {
    struct Case {
        int cw, ch, fw, fh;
    };
    for (const Case c : {Case{1280, 720, 640, 480}, Case{640, 480, 320, 180}}) {
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh));
        OverlayStage stage;
        ASSERT_TRUE(stage.m_frames.Create(c.fw, c.fh));
        PublishFrame(stage.m_frames, [](CImage& image) { FillRandom(image, 3); });
        stage.m_view.keepProportions = true;
        ResizeView(stage, c.cw, c.ch);
        FillRandom(stage.m_imgBack, 8);
        PaintComposite(stage, nullptr);
        const RECT r = CameraPictureRect(true, c.cw, c.ch, c.fw, c.fh);
        const int pw = r.right - r.left, ph = r.bottom - r.top;
        const CImage& frame = stage.m_frames.Current();
        for (int y = 0; y < c.ch; y += 3) {
            for (int x = 0; x < c.cw; x += 3) {
                const uint8_t* shown = Px(stage.m_imgBack, x, y);
                if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
                    ASSERT_TRUE(shown[0] == 0 && shown[1] == 0 && shown[2] == 0) << x << "," << y;
                } else {
                    const uint8_t* want = Px(frame, (x - r.left) * c.fw / pw, (y - r.top) * c.fh / ph);
                    ASSERT_EQ(std::memcmp(shown, want, 3), 0) << x << "," << y;
                }
            }
        }
    }
}

// A fitted overlay with a template on a 640 x 480 camera picture.
class KeptPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stage.m_frames.Create(640, 480));
        PublishFrame(stage.m_frames, [](CImage& image) { FillRandom(image, 5); });
        stage.m_view.keepProportions = true;
        ResizeView(stage, 1280, 720);
        ASSERT_TRUE(stage.m_imgPicture.Create(71, 61, 24));
        FillRandom(stage.m_imgPicture, 6);
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        PlaceCentreAt(stage, {700, 300});
        ASSERT_TRUE(MoveFitCorner(stage, 1, 80.0, -6.0));
        ASSERT_TRUE(MoveFitCorner(stage, 3, 4.0, 55.0));
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        CaptureTemplate(stage, dialogs);
        ASSERT_FALSE(stage.m_imgTemplate.IsNull());
        centre = FrameCentre();
        FrameCorners(corners);
    }
    // In frame pixels.
    struct Point {
        double x, y;
    };
    Point FrameCentre() const {
        const ClientPoint c = CentreOf(stage);
        return {FrameXOf(stage, c.x), FrameYOf(stage, c.y)};
    }
    void FrameCorners(Point out[4]) const {
        double x[4], y[4];
        ASSERT_TRUE(FitCornersOnCanvas(stage, x, y));
        for (int i = 0; i < 4; ++i)
            out[i] = {FrameXOf(stage, stage.m_nOverlayX + x[i]), FrameYOf(stage, stage.m_nOverlayY + y[i])};
    }
    void Resize(int w, int h) {
        const ViewMapping old = ViewMappingOf(stage);
        ResizeView(stage, w, h);
        KeepOverlayOnPicture(stage, nullptr, old, dialogs);
    }
    // How far from `p` the view shows a point that lies at `q`, in view pixels.
    double ViewDistance(Point p, Point q) const {
        return std::hypot((p.x - q.x) * stage.m_fScaleX, (p.y - q.y) * stage.m_fScaleY);
    }

    OverlayStage stage;
    ScriptedDialogs dialogs;
    Point centre{};
    Point corners[4]{};
};

// Window after window of other shapes: the overlay's centre, the fit's
// corners and the template's pose stay where they lay on the picture, to
// the rounding of whole view pixels (a pixel a step, 2 over all), and the
// overlay is back as it was once the first size is.
TEST_F(KeptPicture, OverlayFitAndTemplateStayOnThePictureAcrossSizes) {
    const float zoom0 = stage.m_fZoom;
    const int x0 = stage.m_nOverlayX, y0 = stage.m_nOverlayY;
    struct Size {
        int w, h;
    };
    for (const Size s :
         {Size{800, 800}, Size{1920, 1080}, Size{640, 480}, Size{333, 777}, Size{1000, 1000}, Size{1280, 720}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const float scaleBefore = stage.m_fScaleX, zoomBefore = stage.m_fZoom;
        const Point centreBefore = FrameCentre();
        Resize(s.w, s.h);
        EXPECT_NEAR(stage.m_fZoom / zoomBefore, stage.m_fScaleX / scaleBefore, 2e-3);
        EXPECT_LE(ViewDistance(FrameCentre(), centreBefore), std::sqrt(2.0));
        EXPECT_LE(ViewDistance(FrameCentre(), centre), 2.0);
        Point now[4];
        FrameCorners(now);
        for (int i = 0; i < 4; ++i) EXPECT_LE(ViewDistance(now[i], corners[i]), 2.0) << "corner " << i;
        // The follow method starts from where the template was cut.
        const Similarity pose = StartPose(stage);
        EXPECT_NEAR(pose.scale, 1.0, 1e-6);
        EXPECT_NEAR(pose.tx, stage.m_tracking.pose.left, 2.0 / stage.m_fScaleX);
        EXPECT_NEAR(pose.ty, stage.m_tracking.pose.top, 2.0 / stage.m_fScaleY);
    }
    EXPECT_NEAR(stage.m_fZoom, zoom0, 1e-5);
    EXPECT_NEAR(stage.m_nOverlayX, x0, 1);
    EXPECT_NEAR(stage.m_nOverlayY, y0, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Switching the proportions on and off keeps the overlay's centre on its
// frame pixel each way, and on, off and on again brings the overlay back.
TEST_F(KeptPicture, SwitchingTheProportionsKeepsTheOverlayOnThePicture) {
    const int x0 = stage.m_nOverlayX, y0 = stage.m_nOverlayY;
    const float zoom0 = stage.m_fZoom;
    SetKeepProportions(stage, nullptr, false, dialogs);
    EXPECT_EQ(stage.m_fScaleX, 2.0f);
    EXPECT_EQ(stage.m_view.pictureLeft, 0);
    EXPECT_LE(std::abs(FrameCentre().x - centre.x) * 2.0, 1.0);
    EXPECT_LE(std::abs(FrameCentre().y - centre.y) * 1.5, 1.0);
    // Stretched, one zoom for both axes: the geometric mean of the scales.
    EXPECT_NEAR(stage.m_fZoom / zoom0, std::sqrt(2.0 * 1.5) / 1.5, 1e-5);
    SetKeepProportions(stage, nullptr, true, dialogs);
    EXPECT_EQ(stage.m_view.pictureLeft, 160);
    EXPECT_NEAR(stage.m_fZoom, zoom0, 1e-5);
    EXPECT_NEAR(stage.m_nOverlayX, x0, 1);
    EXPECT_NEAR(stage.m_nOverlayY, y0, 1);

    // Without a back buffer (a minimised view) only the choice is kept; the
    // next size takes it up.
    ResizeView(stage, 0, 0);
    SetKeepProportions(stage, nullptr, false, dialogs);
    EXPECT_FALSE(stage.m_view.keepProportions);
    EXPECT_EQ(stage.m_view.pictureLeft, 0);
}

// Stretched, the overlay's centre keeps its frame pixel and its zoom goes by
// the geometric mean of the two scales' changes; its shape cannot follow a
// stretch by one axis alone.
TEST_F(KeptPicture, StretchedTheCentreStaysAndTheZoomTakesTheMeanScale) {
    SetKeepProportions(stage, nullptr, false, dialogs);
    const Point c = FrameCentre();
    const float zoom = stage.m_fZoom;
    Resize(1280, 960);
    EXPECT_EQ(stage.m_fScaleY, 2.0f);
    EXPECT_LE(ViewDistance(FrameCentre(), c), 1.0);
    EXPECT_NEAR(stage.m_fZoom / zoom, std::sqrt(2.0 / 1.5), 1e-5);
}

// The template is cut from the frame pixels under the overlay, the bars
// left out; the follow method's pose and the exact search put the overlay
// on its content at the picture's place in the view.
TEST(KeptPictureTracking, TemplateAndSearchMapThroughThePicturesPlace) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(stage.m_frames.Create(640, 480));
    CImage scene;
    ASSERT_TRUE(scene.Create(700, 540, 24));
    FillRandom(scene, 11);
    auto shoot = [&](int dx, int dy) {
        PublishFrame(stage.m_frames, [&](CImage& image) {
            for (int y = 0; y < 480; ++y) std::memcpy(Px(image, 0, y), Px(scene, 30 - dx, 30 - dy + y), 640 * 3);
        });
    };
    shoot(0, 0);
    stage.m_view.keepProportions = true;
    ResizeView(stage, 1280, 720);  // scale 1.5, the picture from x = 160
    ASSERT_TRUE(stage.m_imgOverlay.Create(60, 60, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(stage.m_imgOverlayWork.Create(60, 60, 32, CImage::createAlphaChannel));
    stage.m_nOverlayX = 160 + 30;
    stage.m_nOverlayY = 45;
    CaptureTemplate(stage, dialogs);
    ASSERT_EQ(stage.m_imgTemplate.GetWidth(), 40);
    ASSERT_EQ(stage.m_imgTemplate.GetHeight(), 40);
    EXPECT_EQ(std::memcmp(Px(stage.m_imgTemplate, 0, 0), Px(stage.m_frames.Current(), 20, 30), 40 * 3), 0);

    // Half over the left bar: only the part on the picture is cut.
    stage.m_nOverlayX = 160 - 30;
    CaptureTemplate(stage, dialogs);
    EXPECT_EQ(stage.m_imgTemplate.GetWidth(), 20);
    stage.m_nOverlayX = 160 + 30;
    CaptureTemplate(stage, dialogs);
    // The follow method's pose of the place the template was cut puts the
    // overlay where it lies.
    MoveOverlayToPose(stage, StartPose(stage), {});
    EXPECT_EQ(stage.m_nOverlayX, 160 + 30);
    EXPECT_EQ(stage.m_nOverlayY, 45);

    stage.m_nTracking = TrackingOn;
    shoot(3, -2);
    stage.m_frames.Current();
    TrackOverlay(stage);
    EXPECT_EQ(stage.m_nOverlayX, 160 + 34);  // trunc(160 + 23 x 1.5)
    EXPECT_EQ(stage.m_nOverlayY, 42);        // 28 x 1.5
}

}  // namespace
