// Fitting the whole picture into the view, and the zoom keys' point of
// zoom while the overlay's centre is out of the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "overlay/OverlayBuildWorker.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"
#include "view/Manipulation.h"
#include "view/WholePicture.h"

namespace {

class Host : public IViewHost {
public:
    void InvalidateView() override { ++invalidated; }
    void UpdateView() override {}
    void SetCursorShape(CursorShape) override {}
    void StartHandlesTimer() override {}
    void PostFrameCommand(int) override {}
    void PostFrameClose() override {}
    int TrackContextMenu(int, int) override { return 0; }
    IDialogs& Dialogs() override { return dialogs; }
    OverlayBuildWorker* BuildWorker() override { return worker; }
    int invalidated = 0;
    OverlayBuildWorker* worker = nullptr;
    ScriptedDialogs dialogs;
};

// A mid-grey picture: every pixel of it shows, none is keyed out.
void LoadGreyPicture(OverlayStage& stage, int w, int h) {
    stage.m_imgPicture.Destroy();
    ASSERT_TRUE(stage.m_imgPicture.Create(w, h, 24));
    std::memset(stage.m_imgPicture.GetStorage(), 128, static_cast<size_t>(stage.m_imgPicture.GetStorageSize()));
}

// The client box of the overlay's shown pixels (alpha above 0):
// [left, right) x [top, bottom).
struct Box {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
};
Box ShownBox(const OverlayStage& stage) {
    Box b;
    const CImage& o = stage.m_imgOverlay;
    for (int y = 0; y < o.GetHeight(); ++y) {
        for (int x = 0; x < o.GetWidth(); ++x) {
            if (Px(o, x, y)[3] == 0) continue;
            b.left = std::min<int64_t>(b.left, x + stage.m_nOverlayX);
            b.right = std::max<int64_t>(b.right, x + stage.m_nOverlayX + 1);
            b.top = std::min<int64_t>(b.top, y + stage.m_nOverlayY);
            b.bottom = std::max<int64_t>(b.bottom, y + stage.m_nOverlayY + 1);
        }
    }
    return b;
}

CornerFit FitOf(std::initializer_list<double> corners) {
    CornerFit fit;
    fit.active = true;
    const double* c = corners.begin();
    for (int i = 0; i < 4; ++i) fit.x[i] = c[2 * i], fit.y[i] = c[2 * i + 1];
    return fit;
}

constexpr double kDegree = std::numbers::pi / 180.0;

// Built by the real builder and placed where the fit says, every shown pixel
// of the picture lies in the view, the picture spans the view along one
// axis (within a pixel each side) and is centred along both.
TEST(WholePicture, PlacesEveryPictureWholeCentredAndAsLargeAsTheViewAllows) {
    struct Case {
        const char* name;
        int w, h;
        double degrees;
        std::optional<CornerFit> fit;
        int spanW, spanH;  // the exact extent, where the case knows it; 0 otherwise
    };
    const Case cases[] = {
        {"phone photo 4000x3000", 4000, 3000, 0, std::nullopt, 800, 600},
        {"camera photo 6000x4000", 6000, 4000, 0, std::nullopt, 800, 533},
        {"small 100x100, enlarged", 100, 100, 0, std::nullopt, 600, 600},
        // The turn's rounded sine carries the rows a hair across pixel
        // borders: one row more shows, as the builder draws it.
        {"4000x3000 turned 90 degrees", 4000, 3000, 90, std::nullopt, 451, 600},
        {"4000x3000 turned 30 degrees", 4000, 3000, 30, std::nullopt, 0, 0},
        {"fit wider than the picture", 1000, 800, 0, FitOf({-300, 0, 1300, 0, 1000, 800, 0, 800}), 0, 0},
        {"fit off-centre, turned 45", 1000, 800, 45, FitOf({200, 100, 1000, 0, 1100, 900, 150, 700}), 0, 0},
    };
    constexpr int kViewW = 800, kViewH = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayStage stage;
        LoadGreyPicture(stage, c.w, c.h);
        stage.m_fAngle = static_cast<float>(c.degrees * kDegree);
        if (c.fit) stage.m_treatment.fit = *c.fit;
        ResizeView(stage, kViewW, kViewH);
        const std::optional<WholePicturePlace> place = PlaceShowingWhole(stage);
        ASSERT_TRUE(place);
        stage.m_fZoom = place->zoom;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        PlaceCentreAt(stage, place->centre);
        EXPECT_EQ(CentreOf(stage).x, place->centre.x);

        const Box b = ShownBox(stage);
        EXPECT_GE(b.left, 0);
        EXPECT_GE(b.top, 0);
        EXPECT_LE(b.right, kViewW);
        EXPECT_LE(b.bottom, kViewH);
        EXPECT_TRUE(b.right - b.left >= kViewW - 2 || b.bottom - b.top >= kViewH - 2)
            << "spans " << b.right - b.left << " x " << b.bottom - b.top;
        EXPECT_LE(std::abs((b.left - 0) - (kViewW - b.right)), 2) << b.left << " .. " << b.right;
        EXPECT_LE(std::abs((b.top - 0) - (kViewH - b.bottom)), 2) << b.top << " .. " << b.bottom;
        if (c.spanW > 0) {
            EXPECT_EQ(b.right - b.left, c.spanW);
            EXPECT_EQ(b.bottom - b.top, c.spanH);
        }
    }
}

// The zoom stays within what the builder accepts, however large the view;
// without a view or a picture there is nothing to fit.
TEST(WholePicture, NeverGoesBeyondTheBuildersBoundNorFitsWithoutAView) {
    const std::optional<WholePicturePlace> huge = PlaceShowingWhole(100, 100, 0.0f, CornerFit{}, 40000, 40000);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(CanvasFits(ComputeOverlayGeometry(100, 100, huge->zoom).n));
    EXPECT_FALSE(CanvasFits(ComputeOverlayGeometry(100, 100, huge->zoom * 1.001f).n));
    EXPECT_LT(huge->zoom * 100, 40000 * 0.5);

    // A fit whose canvas is larger than the plain one is bound by its own side.
    const CornerFit wide = FitOf({-100, 0, 200, 0, 100, 100, 0, 100});
    const std::optional<WholePicturePlace> fitted = PlaceShowingWhole(100, 100, 0.0f, wide, 40000, 40000);
    ASSERT_TRUE(fitted);
    const OverlayGeometry g = ComputeOverlayGeometry(100, 100, fitted->zoom);
    EXPECT_TRUE(CanvasFits(FittedCanvasSide(wide, 100, 100, g)));
    EXPECT_LT(fitted->zoom, huge->zoom);

    EXPECT_FALSE(PlaceShowingWhole(4000, 3000, 0.0f, CornerFit{}, 0, 600));
    EXPECT_FALSE(PlaceShowingWhole(0, 3000, 0.0f, CornerFit{}, 800, 600));
    // A one-pixel view still shows the picture, a pixel of it.
    const std::optional<WholePicturePlace> dot = PlaceShowingWhole(4000, 3000, 0.0f, CornerFit{}, 1, 1);
    ASSERT_TRUE(dot);
    const OverlayGeometry d = ComputeOverlayGeometry(4000, 3000, dot->zoom);
    EXPECT_EQ(d.w, 1);
    EXPECT_EQ(d.h, 1);

    OverlayStage stage;
    ResizeView(stage, 800, 600);
    EXPECT_FALSE(PlaceShowingWhole(stage));
    EXPECT_FALSE(PictureLargerThanView(stage));
    LoadGreyPicture(stage, 801, 10);
    EXPECT_TRUE(PictureLargerThanView(stage));
    LoadGreyPicture(stage, 800, 600);
    EXPECT_FALSE(PictureLargerThanView(stage));
    stage.m_imgBack.Destroy();
    EXPECT_FALSE(PlaceShowingWhole(stage));
}

// The fit command zooms and places the overlay as the geometry says, turned
// and hidden alike, and leaves everything alone without a view.
TEST(WholePicture, TheFitCommandZoomsAndCentresTheOverlay) {
    OverlayStage stage;
    Host host;
    LoadGreyPicture(stage, 1600, 1200);
    stage.m_fAngle = static_cast<float>(20 * kDegree);
    stage.m_fZoom = 0.5f;
    ASSERT_TRUE(BuildOverlay(stage, host.dialogs));

    OnFitToView(stage, host);  // no view yet
    EXPECT_EQ(stage.m_fZoom, 0.5f);
    EXPECT_EQ(host.invalidated, 0);

    ResizeView(stage, 400, 300);
    stage.m_bOverlayVisible = 0;
    const std::optional<WholePicturePlace> place = PlaceShowingWhole(stage);
    ASSERT_TRUE(place);
    OnFitToView(stage, host);
    EXPECT_EQ(stage.m_fZoom, place->zoom);
    EXPECT_EQ(stage.m_fAngle, static_cast<float>(20 * kDegree));
    EXPECT_EQ(CentreOf(stage).x, place->centre.x);
    EXPECT_EQ(CentreOf(stage).y, place->centre.y);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(),
              FittedCanvasSide(stage.m_treatment.fit, 1600, 1200, ComputeOverlayGeometry(1600, 1200, place->zoom)));
    EXPECT_TRUE(stage.m_bHandles);
    EXPECT_GT(host.invalidated, 0);
    EXPECT_TRUE(host.dialogs.boxes.empty());
    const Box b = ShownBox(stage);
    EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= 400 && b.bottom <= 300);
}

// Where a picture point seen at client point p lies on the picture.
struct PicturePoint {
    double x = 0, y = 0;
};
PicturePoint PictureAt(const OverlayStage& stage, ClientPoint p) {
    PicturePoint q;
    CanvasToLayout(stage, double(p.x - stage.m_nOverlayX), double(p.y - stage.m_nOverlayY), q.x, q.y);
    return q;
}

// A zoom key zooms about the overlay's centre while the centre is in the
// view, as the zoom drag does; with the centre out of it, about the middle
// of the overlay's part in the view, whose picture point stays in place.
TEST(ZoomKeys, ZoomAboutTheMiddleOfTheVisiblePartWhileTheCentreIsOutOfView) {
    struct Case {
        const char* name;
        int originX, originY;
        std::optional<ClientPoint> anchor;  // none: about the centre
        int pixels;
    };
    // A 2000-pixel overlay in a 400 x 300 view.
    const Case cases[] = {
        {"centre inside the view", -800, -850, std::nullopt, -kKeyZoomPixels},
        {"covering the view, centre below right", 0, 0, ClientPoint{200, 150}, -kKeyZoomPixels},
        {"its bottom-right corner at the top left", -1900, -1950, ClientPoint{50, 25}, -kKeyZoomPixels},
        {"its top-left corner at the bottom right", 350, 250, ClientPoint{375, 275}, kKeyZoomPixels},
        {"a band along the left edge", -1960, -900, ClientPoint{20, 150}, kKeyZoomPixels},
        {"wholly out of the view", 500, 0, std::nullopt, -kKeyZoomPixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayStage stage;
        Host host;
        LoadGreyPicture(stage, 1600, 1200);
        ASSERT_TRUE(BuildOverlay(stage, host.dialogs));
        ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 2000);
        ResizeView(stage, 400, 300);
        stage.m_nOverlayX = c.originX;
        stage.m_nOverlayY = c.originY;
        const ClientPoint centre = CentreOf(stage);
        const std::optional<ClientPoint> anchor = ZoomAnchorOffCentre(stage);
        ASSERT_EQ(anchor.has_value(), c.anchor.has_value());
        const PicturePoint before = c.anchor ? PictureAt(stage, *c.anchor) : PicturePoint{};

        OnKeyZoom(stage, host, c.pixels);
        ASSERT_NE(stage.m_fZoom, 1.0f);
        if (!c.anchor) {
            EXPECT_EQ(CentreOf(stage).x, centre.x);
            EXPECT_EQ(CentreOf(stage).y, centre.y);
            continue;
        }
        EXPECT_EQ(anchor->x, c.anchor->x);
        EXPECT_EQ(anchor->y, c.anchor->y);
        const PicturePoint after = PictureAt(stage, *c.anchor);
        // Within two pixels of the view, in picture pixels: the zoomed size
        // and the centre are whole pixels, as for a zoom about the centre.
        EXPECT_NEAR(after.x, before.x, 2.0 / stage.m_fZoom);
        EXPECT_NEAR(after.y, before.y, 2.0 / stage.m_fZoom);
    }
}

// The sliver of a picture that shows in a corner, the overlay's centre far
// out of the view, stays in sight and grows while "-" zooms out: about the
// centre, it would leave the view within a few steps.
TEST(ZoomKeys, TheSliverOfAnOffCentrePictureStaysWhileZoomingOut) {
    OverlayStage stage;
    Host host;
    LoadGreyPicture(stage, 1600, 1200);  // its picture at canvas columns 200 .. 1799, rows 400 .. 1599
    ASSERT_TRUE(BuildOverlay(stage, host.dialogs));
    ResizeView(stage, 400, 300);
    stage.m_nOverlayY = -200;
    auto shownArea = [&] {
        const Box b = ShownBox(stage);
        const int64_t w = std::min<int64_t>(b.right, 400) - std::max<int64_t>(b.left, 0);
        const int64_t h = std::min<int64_t>(b.bottom, 300) - std::max<int64_t>(b.top, 0);
        return std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
    };
    const int64_t sliver = shownArea();
    ASSERT_EQ(sliver, 200 * 100);
    for (int i = 0; i < 10; ++i) {
        OnKeyZoom(stage, host, -kKeyZoomPixels);
        EXPECT_GE(shownArea(), sliver) << "step " << i;
    }
    EXPECT_NEAR(stage.m_fZoom, 0.5f, 1e-5);
    EXPECT_GT(shownArea(), sliver);
}

// A large overlay built off the user-interface thread comes in place where
// the zoom about the visible part and the fit put it.
TEST(ZoomKeys, LargeBuildsOffThisThreadComeInPlaceAtTheirNewCentre) {
    OverlayStage stage;
    Host host;
    OverlayBuildWorker worker;
    host.worker = &worker;
    LoadGreyPicture(stage, 2600, 2000);  // a 3280-pixel overlay: built off this thread
    ASSERT_EQ(BuildStageOverlay(stage).outcome, BuildOutcome::Built);
    ResizeView(stage, 400, 300);
    const PicturePoint before = PictureAt(stage, {200, 150});
    OnKeyZoom(stage, host, -kKeyZoomPixels);
    ASSERT_TRUE(worker.Pending());
    worker.WaitDone();
    ASSERT_EQ(worker.Apply(stage)->outcome, BuildOutcome::Built);
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), ComputeOverlayGeometry(2600, 2000, stage.m_fZoom).n);
    const PicturePoint after = PictureAt(stage, {200, 150});
    EXPECT_NEAR(after.x, before.x, 2.0 / stage.m_fZoom);
    EXPECT_NEAR(after.y, before.y, 2.0 / stage.m_fZoom);

    // A fit into a large view, its overlay built off this thread too.
    ResizeView(stage, 2400, 1800);
    const std::optional<WholePicturePlace> place = PlaceShowingWhole(stage);
    ASSERT_TRUE(place);
    OnFitToView(stage, host);
    ASSERT_TRUE(worker.Pending());
    worker.WaitDone();
    ASSERT_EQ(worker.Apply(stage)->outcome, BuildOutcome::Built);
    EXPECT_EQ(stage.m_fZoom, place->zoom);
    EXPECT_EQ(CentreOf(stage).x, place->centre.x);
    EXPECT_EQ(CentreOf(stage).y, place->centre.y);
}

}  // namespace
