// The clean output: the view's picture without its handles, corner marks and
// texts, at the view's size or the camera frame's, taken on the
// user-interface thread with a copy and composed elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "output/CleanOutput.h"
#include "overlay/BuildOverlay.h"
#include "support/FrameTestUtil.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"

namespace {

// A camera frame of random content shown in a view, and a random picture
// laid over it as the builder makes its overlay.
struct Scene {
    OverlayStage stage;
    ScriptedDialogs dialogs;

    // A negative frame height stores the frame top-down.
    Scene(int frameW, int frameH, int viewW, int viewH, bool keepProportions = false) {
        stage.m_view.keepProportions = keepProportions;
        EXPECT_TRUE(stage.m_frames.Create(frameW, frameH));
        NewFrame(1);
        ResizeView(stage, viewW, viewH);
    }
    void NewFrame(uint32_t seed) {
        PublishFrame(stage.m_frames, [seed](CImage& f) { FillRandom(f, seed); });
    }
    void OpenPicture(int w, int h, uint32_t seed, int x, int y) {
        ASSERT_TRUE(stage.m_imgPicture.Create(w, h, 24));
        FillRandom(stage.m_imgPicture, seed);
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        stage.m_nOverlayX = x;
        stage.m_nOverlayY = y;
    }
    // What the view paints now, into `out`.
    void Paint(CImage& out) {
        PaintComposite(stage, nullptr);
        Duplicate(stage.m_imgBack, out);
    }
};

// The camera frame as a 32-bit picture, the fourth byte 0.
void Widened(const CImage& frame, CImage& out) {
    ASSERT_TRUE(out.Create(frame.GetWidth(), -frame.GetHeight(), 32));
    for (int y = 0; y < frame.GetHeight(); ++y) {
        for (int x = 0; x < frame.GetWidth(); ++x) std::memcpy(Px(out, x, y), Px(frame, x, y), 3);
    }
}

struct ViewCase {
    const char* name;
    int frameW, frameH, viewW, viewH;
    bool keep;
    int overlayX, overlayY;
    uint8_t alpha;
    bool grid;
};

// The view's size: what the view shows without its handles and corner marks,
// pixel for pixel, however the frame lies in it and wherever the overlay is.
TEST(CleanOutput, ViewSizeIsTheViewWithoutHandlesOrMarks) {
    const ViewCase cases[] = {
        {"bars above and below", 320, 180, 200, 150, true, 20, -30, 128, false},
        {"bars left and right, frame bottom-up", 160, 120, 300, 100, true, -40, 10, 255, true},
        {"stretched, overlay past the right edge", 160, -120, 300, 100, false, 250, 50, 90, false},
        {"the frame's own size", 240, -160, 240, 160, false, 30, 20, 200, true},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.frameW, c.frameH, c.viewW, c.viewH, c.keep);
        scene.stage.m_treatment.grid = c.grid;
        scene.stage.m_byAlpha = c.alpha;
        scene.OpenPicture(90, 60, 2, c.overlayX, c.overlayY);
        CImage plainView, marked, clean;
        scene.Paint(plainView);
        ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::View, clean));
        EXPECT_TRUE(clean.IsTopDown());
        EXPECT_TRUE(SamePixels(clean, plainView));

        scene.stage.m_bHandles = true;
        scene.stage.m_view.handlesEmphasised = true;
        scene.stage.m_gesture.fitting = true;
        scene.Paint(marked);
        EXPECT_FALSE(SamePixels(marked, plainView)) << "the marks show in the view";
        ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::View, clean));
        EXPECT_TRUE(SamePixels(clean, plainView));

        // A picture back from its holder, once stretched over the whole view,
        // gets its bars again.
        if (c.keep) {
            CleanFrameTaker taker;
            CleanComposer composer;
            CleanFrameJob job;
            ASSERT_TRUE(taker.Take(scene.stage, OutputSize::View, 0, job));
            job.keepProportions = false;
            composer.Compose(std::move(job));
            ASSERT_TRUE(taker.Take(scene.stage, OutputSize::View, 0, job));
            EXPECT_TRUE(SamePixels(*composer.Compose(std::move(job)), plainView));
        }

        // The frame shown 1:1 in the whole view: the camera's size is the same picture.
        if (c.frameW == c.viewW && std::abs(c.frameH) == c.viewH) {
            ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::Camera, clean));
            EXPECT_TRUE(SamePixels(clean, plainView));
        }
    }
}

// Whatever keeps the view from drawing the overlay keeps it out of the output;
// the view's texts never come in.
TEST(CleanOutput, OverlayLeftOutWhereTheViewLeavesItOut) {
    Scene scene(64, -48, 64, 48);
    CImage frame, clean;
    Widened(scene.stage.m_frames.Current(), frame);
    ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::Camera, clean));
    EXPECT_TRUE(SamePixels(clean, frame)) << "no picture";

    const auto check = [&](const char* what, auto&& change, auto&& undo) {
        SCOPED_TRACE(what);
        change(scene.stage);
        ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::Camera, clean));
        EXPECT_TRUE(SamePixels(clean, frame));
        undo(scene.stage);
        ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::Camera, clean));
        EXPECT_FALSE(SamePixels(clean, frame)) << "shown again";
    };
    scene.OpenPicture(30, 20, 3, 5, 5);
    check(
        "hidden", [](OverlayStage& s) { s.m_bOverlayVisible = 0; }, [](OverlayStage& s) { s.m_bOverlayVisible = 1; });
    check(
        "opacity 0", [](OverlayStage& s) { s.m_byAlpha = 0; }, [](OverlayStage& s) { s.m_byAlpha = 50; });
    check(
        "no scratch image", [](OverlayStage& s) { s.m_imgOverlayWork.Destroy(); },
        [](OverlayStage& s) { s.m_imgOverlayWork.Create(4, 4, 32, CImage::createAlphaChannel); });
}

TEST(CleanOutput, NothingWithoutACameraFrameOrForTheViewWithoutAView) {
    OverlayStage stage;
    CImage out;
    EXPECT_FALSE(ComposeCleanOutput(stage, OutputSize::Camera, out));
    ASSERT_TRUE(stage.m_frames.Create(32, 24));
    EXPECT_FALSE(ComposeCleanOutput(stage, OutputSize::View, out)) << "no back buffer";
    ASSERT_TRUE(ComposeCleanOutput(stage, OutputSize::Camera, out));
    EXPECT_EQ(out.GetWidth(), 32);
    EXPECT_EQ(out.GetHeight(), 24);
}

// The overlay's view rectangle in frame pixels: through the display scale
// from the camera picture's corner, to the nearest pixel, one at least.
TEST(OverlayInFrame, ViewRectangleThroughTheDisplayScale) {
    struct Case {
        float sx, sy;
        int left, top, x, y, w, h;
        bool ok;
        FrameRect want;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0, 0, -7, 9, 100, 50, true, {-7, 9, 100, 50}},
        {0.5f, 0.5f, 0, 0, -10, 21, 101, 50, true, {-20, 42, 202, 100}},
        {1.5f, 0.75f, 30, 12, 60, 12, 100, 60, true, {20, 0, 67, 80}},
        {4.0f, 4.0f, 0, 0, 0, 0, 1, 1, true, {0, 0, 1, 1}},
        {0.0f, 1.0f, 0, 0, 0, 0, 10, 10, false, {}},        // no scale yet
        {1e-8f, 1.0f, 0, 0, 0, 0, 10, 10, false, {}},       // beyond any image
        {1.0f, 1.0f, 0, 0, 1 << 30, 0, 10, 10, false, {}},  // far off
    };
    for (const Case& c : cases) {
        CleanFrameJob job;
        job.scaleX = c.sx, job.scaleY = c.sy;
        job.pictureLeft = c.left, job.pictureTop = c.top;
        job.overlayX = c.x, job.overlayY = c.y;
        FrameRect r;
        ASSERT_EQ(OverlayInFrame(job, c.w, c.h, r), c.ok) << c.sx << " " << c.x;
        if (!c.ok) continue;
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
}

// Plain references of the scaled overlay: OpenCV's linear resize (pixel
// centres aligned, the edge pixels repeated) and the average of k x k pixels
// that area resampling gives at 1/k of the size.
void ReferenceLinear(const CImage& src, CImage& dst) {
    const int sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const auto at = [](double f, int size, int& i0, int& i1, double& w) {
        const double p = std::clamp(f, 0.0, double(size - 1));
        i0 = std::min(int(std::floor(p)), size - 1);
        i1 = std::min(i0 + 1, size - 1);
        w = p - i0;
    };
    for (int y = 0; y < dh; ++y) {
        int y0, y1;
        double wy;
        at((y + 0.5) * sh / dh - 0.5, sh, y0, y1, wy);
        for (int x = 0; x < dw; ++x) {
            int x0, x1;
            double wx;
            at((x + 0.5) * sw / dw - 0.5, sw, x0, x1, wx);
            for (int c = 0; c < 4; ++c) {
                const double top = Px(src, x0, y0)[c] * (1 - wx) + Px(src, x1, y0)[c] * wx;
                const double bottom = Px(src, x0, y1)[c] * (1 - wx) + Px(src, x1, y1)[c] * wx;
                Px(dst, x, y)[c] = uint8_t(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
}
void ReferenceBox(const CImage& src, CImage& dst, int k) {
    for (int y = 0; y < dst.GetHeight(); ++y) {
        for (int x = 0; x < dst.GetWidth(); ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < k; ++j) {
                    for (int i = 0; i < k; ++i) sum += Px(src, k * x + i, k * y + j)[c];
                }
                Px(dst, x, y)[c] = uint8_t(std::lround(double(sum) / (k * k)));
            }
        }
    }
}

// The premultiplied source over the destination at constant alpha, every
// channel, the plain formula.
void ReferenceBlend(CImage& dest, int ox, int oy, const CImage& src, unsigned sca) {
    for (int y = 0; y < src.GetHeight(); ++y) {
        for (int x = 0; x < src.GetWidth(); ++x) {
            if (ox + x < 0 || oy + y < 0 || ox + x >= dest.GetWidth() || oy + y >= dest.GetHeight()) continue;
            const uint8_t* s = Px(src, x, y);
            uint8_t* d = Px(dest, ox + x, oy + y);
            const unsigned rest = 65025u - s[3] * sca;
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t(std::min(255u, (s[c] * sca * 255u + d[c] * rest + 32512u) / 65025u));
        }
    }
}

// The camera's size with the view at another scale: the frame 1:1, the
// overlay scaled to the frame's pixels at its place. Interpolation rounds
// in fixed point, so the scaled overlay may be one off the reference in a
// channel, and the blend of a colour and an alpha each one off two at most;
// outside the overlay's rectangle the frame is exact.
TEST(CleanOutput, CameraSizeScalesTheOverlayToTheFrame) {
    struct Case {
        const char* name;
        int frameW, frameH, viewW, viewH;
        bool keep;
        int overlayX, overlayY;
        uint8_t alpha;
        int shrink;  // shrunk to 1/shrink of the size, else (0) grown, linear
        int pictureW, pictureH;
    };
    const Case cases[] = {
        {"view half the frame: grown", 320, -180, 160, 90, false, -10, 20, 255, 0, 50, 36},
        {"view twice the frame: halved", 120, -90, 240, 180, false, 30, 44, 160, 2, 60, 80},
        {"view three times the frame: a third", 80, -60, 240, 180, false, 90, -30, 255, 3, 72, 96},
        {"bars left and right, frame bottom-up: grown", 320, 240, 200, 100, true, 60, 10, 200, 0, 50, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.frameW, c.frameH, c.viewW, c.viewH, c.keep);
        scene.stage.m_byAlpha = c.alpha;
        scene.OpenPicture(c.pictureW, c.pictureH, 4, c.overlayX, c.overlayY);
        CleanFrameTaker taker;
        CleanFrameJob job;
        ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 0, job));
        FrameRect r;
        ASSERT_TRUE(OverlayInFrame(job, job.overlay->GetWidth(), job.overlay->GetHeight(), r));
        if (c.shrink != 0) {
            ASSERT_EQ(r.width * c.shrink, job.overlay->GetWidth());
        }

        CImage scaled, want;
        ASSERT_TRUE(scaled.Create(r.width, -r.height, 32, CImage::createAlphaChannel));
        c.shrink != 0 ? ReferenceBox(*job.overlay, scaled, c.shrink) : ReferenceLinear(*job.overlay, scaled);
        Widened(scene.stage.m_frames.Current(), want);
        ReferenceBlend(want, r.left, r.top, scaled, c.alpha);

        CleanComposer composer;
        const std::shared_ptr<const CImage> got = composer.Compose(std::move(job));
        ASSERT_TRUE(got);
        ASSERT_EQ(got->GetWidth(), std::abs(c.frameW));
        ASSERT_EQ(got->GetHeight(), std::abs(c.frameH));
        int worst = 0, outsideDiffers = 0;
        for (int y = 0; y < want.GetHeight(); ++y) {
            for (int x = 0; x < want.GetWidth(); ++x) {
                const bool inside = x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
                for (int ch = 0; ch < 4; ++ch) {
                    const int d = std::abs(Px(*got, x, y)[ch] - Px(want, x, y)[ch]);
                    if (inside) worst = std::max(worst, d);
                    else outsideDiffers += d != 0;
                }
            }
        }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(outsideDiffers, 0);
    }
}

// A second overlay of the same size at the same scale is scaled anew, not
// taken from the first one's.
TEST(CleanOutput, ANewOverlayIsScaledAnew) {
    Scene scene(320, -180, 160, 90);
    scene.OpenPicture(50, 36, 5, 10, 10);
    CleanFrameTaker taker;
    CleanComposer composer;
    CImage second;
    CleanFrameJob job;
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 0, job));
    composer.Compose(std::move(job));
    FillRandom(scene.stage.m_imgPicture, 6);
    ASSERT_TRUE(BuildOverlay(scene.stage, scene.dialogs));
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 0, job));
    const std::shared_ptr<const CImage> got = composer.Compose(std::move(job));
    ASSERT_TRUE(ComposeCleanOutput(scene.stage, OutputSize::Camera, second));
    EXPECT_TRUE(SamePixels(*got, second));
}

// The taker copies the overlay only when it changes, and copies the camera
// frame into storage that nobody holds any more.
TEST(CleanFrameTaker, ReusesWhatNobodyHolds) {
    Scene scene(64, -48, 64, 48);
    scene.OpenPicture(20, 10, 7, 0, 0);
    CleanFrameTaker taker;
    CleanFrameJob first, second;
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 1, first));
    const CImage* firstCopy = first.camera.get();
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 2, second));
    EXPECT_NE(second.camera.get(), firstCopy) << "the first copy is still held";
    EXPECT_EQ(second.overlay, first.overlay);

    const std::shared_ptr<const CImage> held = first.camera;  // an output keeps the picture
    first = {};
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 3, first));
    EXPECT_NE(first.camera.get(), firstCopy);
    first = {};
    second = {};
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 4, first));
    EXPECT_NE(first.camera.get(), held.get());

    const std::shared_ptr<const CImage> oldOverlay = first.overlay;
    ASSERT_TRUE(BuildOverlay(scene.stage, scene.dialogs));
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 5, second));
    EXPECT_NE(second.overlay, oldOverlay) << "built anew";
}

TEST(CleanFrameTaker, ACopyBackFromItsHolderIsTakenAgain) {
    Scene scene(64, -48, 64, 48);
    CleanFrameTaker taker;
    CleanFrameJob job;
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 1, job));
    const CImage* copy = job.camera.get();
    job = {};
    scene.NewFrame(8);
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 2, job));
    EXPECT_EQ(job.camera.get(), copy);
    CImage want;
    Widened(scene.stage.m_frames.Current(), want);
    EXPECT_TRUE(SamePixels(*job.camera, want)) << "the new frame, all of it";
}

// Frozen, the frame held stays the output's, at the paint's time the caller gives.
TEST(CleanFrameTaker, FrozenKeepsTheHeldFrameAtThePaintsTime) {
    Scene scene(32, -24, 32, 24);
    CImage held;
    Widened(scene.stage.m_frames.Current(), held);
    const uint64_t serial = scene.stage.m_frames.CurrentSerial();
    scene.stage.m_frames.SetFrozen(true);
    scene.NewFrame(9);
    CleanFrameTaker taker;
    CleanFrameJob job;
    ASSERT_TRUE(taker.Take(scene.stage, OutputSize::Camera, 123456789, job));
    EXPECT_EQ(job.clockNs, 123456789);
    EXPECT_EQ(job.serial, serial);
    EXPECT_TRUE(SamePixels(*job.camera, held));
}

}  // namespace
