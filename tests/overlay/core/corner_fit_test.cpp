#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "image/Draw.h"
#include "image/PixelConvert.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"

namespace {

struct Fixture {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    explicit Fixture(int w = 60, int h = 40, uint32_t seed = 5) {
        EXPECT_TRUE(stage.m_imgPicture.Create(w, h, 24));
        FillRandom(stage.m_imgPicture, seed);
    }
    void Fit(const double x[4], const double y[4]) {
        stage.m_treatment.fit.active = true;
        std::memcpy(stage.m_treatment.fit.x, x, sizeof stage.m_treatment.fit.x);
        std::memcpy(stage.m_treatment.fit.y, y, sizeof stage.m_treatment.fit.y);
    }
};

// The fitted overlay as a plain loop over every canvas pixel: turned back by
// the rotation, taken through the fit's inverse homography, read from the
// zoomed (and turned-over) picture by the stretch's choice of row and column,
// keyed.
void ReferenceFitted(const OverlayStage& stage, CImage& out) {
    const CImage& pic = stage.m_imgPicture;
    const int pw = pic.GetWidth(), ph = pic.GetHeight();
    const OverlayGeometry g = ComputeOverlayGeometry(pw, ph, stage.m_fZoom);
    const int n = FittedCanvasSide(stage.m_treatment.fit, pw, ph, g);
    const Homography hm = FitToZoomed(stage.m_treatment.fit, pw, ph, g.w, g.h);
    const double* m = hm.m;
    const float c = static_cast<float>(std::cos(double{stage.m_fAngle}));
    const float s = static_cast<float>(std::sin(double{stage.m_fAngle}));
    ASSERT_TRUE(out.Create(n, n, 32, CImage::createAlphaChannel));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = x - n / 2, dy = y - n / 2;
            const double px = (dx * double(c) - dy * double(s)) + g.w / 2;
            const double py = (dx * double(s) + dy * double(c)) + g.h / 2;
            const double d = (m[6] * px + m[7] * py) + m[8];
            uint8_t* o = Px(out, x, y);
            std::memset(o, 0, 4);
            if (!(d > 0)) continue;
            const double r = 1.0 / d;
            const double u = ((m[0] * px + m[1] * py) + m[2]) * r, v = ((m[3] * px + m[4] * py) + m[5]) * r;
            if (!(u > -1 && u < g.w && v > -1 && v < g.h)) continue;
            int sx = static_cast<int>(u), sy = static_cast<int>(v);
            if (stage.m_treatment.mirrored) sx = g.w - 1 - sx;
            if (stage.m_treatment.flipped) sy = g.h - 1 - sy;
            const uint8_t* p = Px(pic, int(int64_t{sx} * pw / g.w), int(int64_t{sy} * ph / g.h));
            std::memcpy(o, p, 3);
            o[3] = (p[0] > 10 || p[1] > 10 || p[2] > 10) ? 255 : 0;
        }
    }
}

struct FitCase {
    const char* name;
    double x[4], y[4];  // for a 60 x 40 picture
};
const FitCase kFits[] = {
    {"identity", {0, 60, 60, 0}, {0, 0, 40, 40}},
    {"shift", {13, 73, 73, 13}, {-7, -7, 33, 33}},
    {"keystone", {6, 54, 60, 0}, {0, 0, 40, 40}},  // top edge 20% narrower
    {"outward", {-20, 70, 75, 5}, {-10, 3, 52, 44}},
};

}  // namespace

// Every fit, angle, zoom, turn-over, thread count and instruction set gives
// the plain loop's pixels.
TEST(CornerFit, WarpMatchesThePlainLoop) {
    for (const FitCase& fc : kFits) {
        for (const float angle : {0.0f, 0.4f, -2.0f}) {
            for (const float zoom : {1.0f, 0.7f, 2.3f}) {
                for (const bool mirrored : {false, true}) {
                    Fixture f;
                    f.Fit(fc.x, fc.y);
                    f.stage.m_fAngle = angle;
                    f.stage.m_fZoom = zoom;
                    f.stage.m_treatment.mirrored = mirrored;
                    f.stage.m_treatment.flipped = mirrored && angle != 0.0f;
                    CImage want;
                    ReferenceFitted(f.stage, want);
                    ForThreadsAndIsas({1, 2}, [&](int threads, Isa isa) {
                        ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs, KernelsFor<OverlayKernels>(isa)));
                        ASSERT_TRUE(SamePixels(f.stage.m_imgOverlay, want))
                            << fc.name << " angle " << angle << " zoom " << zoom << " mirrored " << mirrored
                            << " threads " << threads << " " << IsaName(isa);
                    });
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// A fit that leaves the corners where they are is the unfitted overlay, byte
// for byte, at every angle and zoom.
TEST(CornerFit, IdentityFitEqualsTheUnfittedOverlay) {
    for (const float angle : {0.0f, 0.3f, 1.5707964f, -2.5f}) {
        for (const float zoom : {1.0f, 0.55f, 1.7f}) {
            Fixture f(61, 37);
            f.stage.m_fAngle = angle;
            f.stage.m_fZoom = zoom;
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
            const CImage& built = f.stage.m_imgOverlay;
            CImage unfitted;
            ASSERT_TRUE(unfitted.Create(built.GetWidth(), built.GetHeight(), 32, CImage::createAlphaChannel));
            CopyImage(unfitted, 0, 0, built);
            f.Fit(kFits[0].x, kFits[0].y);
            f.stage.m_treatment.fit.x[1] = f.stage.m_treatment.fit.x[2] = 61;
            f.stage.m_treatment.fit.y[2] = f.stage.m_treatment.fit.y[3] = 37;
            ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
            EXPECT_TRUE(SamePixels(f.stage.m_imgOverlay, unfitted)) << angle << " " << zoom;
        }
    }
}

// The homographies take the fitted corners onto the zoomed rectangle's, and
// back.
TEST(CornerFit, HomographyMapsCornersOntoCorners) {
    for (const FitCase& fc : kFits) {
        CornerFit fit;
        fit.active = true;
        std::memcpy(fit.x, fc.x, sizeof fit.x);
        std::memcpy(fit.y, fc.y, sizeof fit.y);
        const int w = 90, h = 60;  // zoom 1.5
        const Homography inv = FitToZoomed(fit, 60, 40, w, h), fwd = ZoomedToFit(fit, 60, 40, w, h);
        const double rx[4] = {0, double(w), double(w), 0}, ry[4] = {0, 0, double(h), double(h)};
        for (int i = 0; i < 4; ++i) {
            double u = 0, v = 0;
            ASSERT_TRUE(MapPoint(inv, fc.x[i] * 1.5, fc.y[i] * 1.5, u, v)) << fc.name;
            EXPECT_NEAR(u, rx[i], 1e-3) << fc.name << " corner " << i;
            EXPECT_NEAR(v, ry[i], 1e-3) << fc.name << " corner " << i;
            ASSERT_TRUE(MapPoint(fwd, rx[i], ry[i], u, v)) << fc.name;
            EXPECT_NEAR(u, fc.x[i] * 1.5, 1e-3) << fc.name << " corner " << i;
            EXPECT_NEAR(v, fc.y[i] * 1.5, 1e-3) << fc.name << " corner " << i;
        }
    }
}

// A corner dragged so that the shape folds over, turns inside out, thins to
// a sliver or runs far from the picture is refused: the fit stays as it was.
TEST(CornerFit, FoldsAndFarCornersAreRefused) {
    Fixture f;
    ASSERT_TRUE(MoveFitCorner(f.stage, 0, 10, 5));  // a keystone: accepted
    const CornerFit before = f.stage.m_treatment.fit;
    struct Move {
        int corner;
        double x, y;
    };
    const Move refused[] = {
        {0, 50, 35},     // top-left past the diagonal: folded
        {1, -5, 20},     // top-right across to the left side: turned inside out
        {2, 59.5, 0.5},  // bottom-right onto the top edge: a sliver
        {3, -70, 40},    // beyond a picture's width to the left
        {2, 60, 200},    // beyond a picture's height below
    };
    for (const Move& m : refused) {
        EXPECT_FALSE(MoveFitCorner(f.stage, m.corner, m.x, m.y)) << m.corner << " " << m.x << "," << m.y;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(f.stage.m_treatment.fit.x[i], before.x[i]);
            EXPECT_EQ(f.stage.m_treatment.fit.y[i], before.y[i]);
        }
    }
    EXPECT_FALSE(MoveFitCorner(f.stage, 4, 1, 1));
}

// Dragged toward a place the fit refuses, a corner goes as far as the shape
// stays accepted, along the straight way or either axis, whichever ends
// nearest the pointer: past a far edge it slides along it.
TEST(CornerFit, ACornerDraggedPastWhatIsAllowedIsHeldAtItsEdge) {
    Fixture f;
    const int pw = f.stage.m_imgPicture.GetWidth(), ph = f.stage.m_imgPicture.GetHeight();
    // Beyond a picture's width to the left, and lower: held at the bound on
    // the left, and at the height asked (the slide along the bound).
    EXPECT_EQ(MoveFitCornerToward(f.stage, 3, -70, 45), CornerMove::Held);
    double x[4], y[4];
    FitCorners(f.stage.m_treatment.fit, pw, ph, x, y);
    EXPECT_TRUE(FitAcceptable(pw, ph, x, y));
    EXPECT_NEAR(y[3], 45, 1e-3);
    EXPECT_LT(x[3], -pw + 1.0);
    EXPECT_GT(x[3], -pw - 1.0);
    // An accepted place is taken as it is; one that cannot be neared at all
    // (a corner that does not exist) is refused.
    EXPECT_EQ(MoveFitCornerToward(f.stage, 3, 5, ph - 5), CornerMove::Moved);
    EXPECT_EQ(MoveFitCornerToward(f.stage, 4, 1, 1), CornerMove::Refused);
}

// Corners pulled outward grow the canvas so that the whole shape stays on
// it at any angle; corners inside the rectangle keep the unfitted side.
TEST(CornerFit, CanvasGrowsOnlyForCornersOutsideThePicture) {
    Fixture f;
    const OverlayGeometry g = ComputeOverlayGeometry(60, 40, 1.0f);
    f.Fit(kFits[2].x, kFits[2].y);
    EXPECT_EQ(FittedCanvasSide(f.stage.m_treatment.fit, 60, 40, g), g.n);
    f.Fit(kFits[3].x, kFits[3].y);
    const int side = FittedCanvasSide(f.stage.m_treatment.fit, 60, 40, g);
    EXPECT_GT(side, g.n);
    for (const float angle : {0.0f, 0.8f, 2.2f}) {
        f.stage.m_fAngle = angle;
        ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
        double x[4], y[4];
        ASSERT_TRUE(FitCornersOnCanvas(f.stage, x, y));
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(x[i], 0);
            EXPECT_LT(x[i], side);
            EXPECT_GE(y[i], 0);
            EXPECT_LT(y[i], side);
            double px = 0, py = 0;
            CanvasToLayout(f.stage, x[i], y[i], px, py);
            EXPECT_NEAR(px, kFits[3].x[i], 1e-4);
            EXPECT_NEAR(py, kFits[3].y[i], 1e-4);
        }
    }
}
