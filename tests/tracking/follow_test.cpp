// The follow method: accuracy on paper, texture and a periodic pattern under
// noise and changed light, lost and found again, no drift over a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "common/FrameStats.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "support/ImageTestUtil.h"
#include "support/PaperScene.h"
#include "support/ScriptedDialogs.h"
#include "tracking/FollowTracker.h"
#include "tracking/TemplateTracker.h"
#include "tracking/TrackingWorker.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

namespace {

constexpr int kFrameW = 640, kFrameH = 480;
constexpr RECT kTemplateRect{160, 90, 480, 390};  // 320 x 300
constexpr double kDegree = std::numbers::pi / 180.0;

// A move of the content about the template's centre: shifted, turned, scaled.
struct Motion {
    double dx, dy, turnDeg, scale;
};

Similarity MotionAbout(const Motion& m, double cx, double cy) {
    return ::MotionAbout(m.dx, m.dy, m.turnDeg, m.scale, cx, cy);
}

void Cut(const CImage& frame, const RECT& r, CImage& templ) {
    templ.Destroy();
    templ.Create(r.right - r.left, r.bottom - r.top, 24);
    CopyRegion(frame, r, templ);
}

// The content laid so that the frame shows it from (120, 110) on.
const Similarity kStart{1.0, 0.0, -120.0, -110.0};

struct Registration {
    FollowResult result;
    Similarity truth;
};

Registration Register(const PaperScene& scene, const Motion& motion, SceneLight light, double noise) {
    CImage before, after;
    scene.Render(before, kFrameW, kFrameH, kStart, {}, noise, 1);
    const double cx = (kTemplateRect.left + kTemplateRect.right) / 2.0;
    const double cy = (kTemplateRect.top + kTemplateRect.bottom) / 2.0;
    const Similarity moved = Compose(MotionAbout(motion, cx, cy), kStart);
    scene.Render(after, kFrameW, kFrameH, moved, light, noise, 2);

    FollowTracker tracker;
    const Similarity identity{1.0, 0.0, double(kTemplateRect.left), double(kTemplateRect.top)};
    CImage templ;
    Cut(before, kTemplateRect, templ);
    EXPECT_TRUE(tracker.SetTemplate(templ, identity));
    Registration r;
    r.result = tracker.Step(after, tracker.Reach(kFrameW, kFrameH));
    r.truth = TruePose(kStart, moved, kTemplateRect.left, kTemplateRect.top);
    return r;
}

// The block average against the formula, pixel by pixel, on random images of
// both depths, whole blocks only, from an area that starts off the origin.
TEST(ReduceToGrey, EqualsTheMeanOfEachBlock) {
    for (const int bpp : {24, 32}) {
        CImage img;
        ASSERT_TRUE(img.Create(53, 41, bpp));
        FillRandom(img, uint32_t(bpp));
        const RECT area{5, 3, 50, 40};
        for (const int r : {1, 3, 4}) {
            cv::Mat out;
            ReduceToGrey(img, area, r, out);
            ASSERT_EQ(out.cols, 45 / r);
            ASSERT_EQ(out.rows, 37 / r);
            for (int y = 0; y < out.rows; ++y) {
                for (int x = 0; x < out.cols; ++x) {
                    int sum = 0;
                    for (int dy = 0; dy < r; ++dy) {
                        for (int dx = 0; dx < r; ++dx) {
                            const uint8_t* p = Px(img, area.left + x * r + dx, area.top + y * r + dy);
                            sum += p[0] + 2 * p[1] + p[2];
                        }
                    }
                    ASSERT_FLOAT_EQ(out.at<float>(y, x), float(sum) / float(4 * r * r)) << bpp << " " << r;
                }
            }
        }
    }
}

struct SceneCase {
    const char* name;
    SceneKind kind;
    double maxPixels, maxDegrees;  // what the content allows
    std::vector<Motion> motions;
};

// Shifts up to 60 pixels, turns up to 3 degrees, scale 0.9 to 1.1, under
// sensor noise and a light 30% brighter and 20 levels lower (or the reverse).
// The periodic pattern, cos x cos y, repeats every 40 pixels across and down
// and every (20, 20) diagonally: a shift is known only to within that, so its
// moves stay nearer the start than to any repeat (under 14 pixels).
const SceneCase kSceneCases[] = {
    {"paper",
     SceneKind::Paper,
     0.25,
     0.1,
     {{0, 0, 0, 1}, {7.5, -3.25, 1.5, 1}, {60, 0, 0, 1}, {-42, 41, 3, 1}, {12, 20, -3, 0.9}, {-20, -9, 2, 1.1}}},
    {"texture",
     SceneKind::Texture,
     0.25,
     0.1,
     {{0, 0, 0, 1}, {7.5, -3.25, 1.5, 1}, {0, -60, 0, 1}, {42, 41, -3, 1}, {-12, 20, 3, 0.9}, {20, 9, -2, 1.1}}},
    {"periodic", SceneKind::Periodic, 0.25, 0.1, {{0, 0, 0, 1}, {7.5, -3.25, 1.5, 1}, {-8, 6, 3, 1}, {5, 9, -2, 1.05}}},
};

TEST(FollowTracker, FindsShiftTurnAndScaleOnEveryScene) {
    const SceneLight lights[] = {{1.3, -20.0}, {0.7, 20.0}};
    for (const SceneCase& sc : kSceneCases) {
        const PaperScene scene(sc.kind, 900, 700);
        int n = 0;
        for (const Motion& m : sc.motions) {
            const SceneLight light = lights[n++ % 2];
            const Registration r = Register(scene, m, light, 5.0);
            const std::string what = std::string(sc.name) + " moved (" + std::to_string(m.dx) + ", " +
                                     std::to_string(m.dy) + ") turned " + std::to_string(m.turnDeg) + " scaled " +
                                     std::to_string(m.scale);
            ASSERT_TRUE(r.result.found) << what << " score " << r.result.score;
            EXPECT_LE(PoseError(r.result.pose, r.truth, 320, 300), sc.maxPixels) << what;
            EXPECT_LE(std::abs(r.result.pose.angle - r.truth.angle) / kDegree, sc.maxDegrees) << what;
        }
    }
}

// The paper followed frame by frame as it moves on, then covered by a hand
// while it moves on further, then shown again.
TEST(FollowTracker, HoldsWhileCoveredAndFindsThePaperAgain) {
    const PaperScene scene(SceneKind::Paper, 900, 700);
    const double cx = (kTemplateRect.left + kTemplateRect.right) / 2.0;
    const double cy = (kTemplateRect.top + kTemplateRect.bottom) / 2.0;
    auto placed = [&](int n) { return Compose(MotionAbout({3.0 * n, -1.5 * n, 0.1 * n, 1}, cx, cy), kStart); };
    CImage frame, templ;
    scene.Render(frame, kFrameW, kFrameH, placed(0), {}, 5.0, 100);
    Cut(frame, kTemplateRect, templ);
    FollowTracker tracker;
    ASSERT_TRUE(tracker.SetTemplate(templ, {1.0, 0.0, double(kTemplateRect.left), double(kTemplateRect.top)}));

    const int coveredFrom = 5, shownFrom = 12;
    Similarity held;
    int foundAgain = -1;
    for (int n = 1; n < shownFrom + 10 && foundAgain < 0; ++n) {
        scene.Render(frame, kFrameW, kFrameH, placed(n), {}, 5.0, 100 + n);
        if (n >= coveredFrom && n < shownFrom) PaperScene::CoverWithHand(frame, 100, 40, 560, 440);
        const FollowResult r = tracker.Step(frame, tracker.Reach(kFrameW, kFrameH));
        const Similarity truth = TruePose(placed(0), placed(n), kTemplateRect.left, kTemplateRect.top);
        if (n < coveredFrom) {
            ASSERT_TRUE(r.found) << n;
            EXPECT_LE(PoseError(r.pose, truth, 320, 300), 0.25) << n;
            held = r.pose;
        } else if (n < shownFrom) {
            EXPECT_FALSE(r.found) << n;
            EXPECT_TRUE(tracker.Lost());
            EXPECT_EQ(PoseError(r.pose, held, 320, 300), 0.0) << "the pose stays while the paper is covered";
        } else if (r.found) {
            EXPECT_LE(PoseError(r.pose, truth, 320, 300), 0.25) << n;
            foundAgain = n;
        }
    }
    EXPECT_GE(foundAgain, shownFrom);
    EXPECT_LT(foundAgain, shownFrom + 10);
}

// 600 frames of paper that wanders up to 40 pixels away and turns up to 3
// degrees, then comes back: each frame is registered against the template,
// never the frame before, so the place found at the end is the start.
TEST(FollowTracker, DoesNotDriftOverALongRun) {
    const PaperScene scene(SceneKind::Paper, 900, 700);
    const double cx = (kTemplateRect.left + kTemplateRect.right) / 2.0;
    const double cy = (kTemplateRect.top + kTemplateRect.bottom) / 2.0;
    constexpr int kFrames = 600;
    auto placed = [&](int n) {
        const double t = 2.0 * std::numbers::pi * n / kFrames;
        const Motion m{40.0 * std::sin(t), 25.0 * std::sin(2 * t), 3.0 * std::sin(3 * t), 1.0};
        return Compose(MotionAbout(m, cx, cy), kStart);
    };
    CImage frame, templ;
    scene.Render(frame, kFrameW, kFrameH, placed(0), {}, 5.0, 1);
    Cut(frame, kTemplateRect, templ);
    FollowTracker tracker;
    const Similarity start{1.0, 0.0, double(kTemplateRect.left), double(kTemplateRect.top)};
    ASSERT_TRUE(tracker.SetTemplate(templ, start));
    int lost = 0;
    for (int n = 1; n <= kFrames; ++n) {
        scene.Render(frame, kFrameW, kFrameH, placed(n), {}, 5.0, 1 + n);
        lost += tracker.Step(frame, tracker.Reach(kFrameW, kFrameH)).found ? 0 : 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_LE(PoseError(tracker.Pose(), start, 320, 300), 0.5);
}

// Starts the fit can hardly take a step from: a turn so small that the
// warp's clip to the area divides by almost nothing (as on a camera turned
// half way round, where the sine of the angle is 1e-16), with the template
// partly off the frame's edge or not, and poses huge, infinite or not a
// number, from the predicted reach and from the whole frame. The small turns
// are followed; the rest are lost steps; the tracker then follows again from
// a sound start.
TEST(FollowTracker, DegenerateStartsAreFollowedOrLostAndNeverUndefined) {
    const PaperScene scene(SceneKind::Paper, 900, 700);
    const double cx = (kTemplateRect.left + kTemplateRect.right) / 2.0;
    const double cy = (kTemplateRect.top + kTemplateRect.bottom) / 2.0;
    CImage frame, templ;
    scene.Render(frame, kFrameW, kFrameH, kStart, {}, 5.0, 1);
    Cut(frame, kTemplateRect, templ);
    FollowTracker tracker;
    const Similarity cut{1.0, 0.0, double(kTemplateRect.left), double(kTemplateRect.top)};
    ASSERT_TRUE(tracker.SetTemplate(templ, cut));

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = HUGE_VAL;
    struct Case {
        const char* name;
        Motion content;    // how the content moved since the template was cut
        Similarity start;  // on top of the true pose, if `onTruth`, else as it is
        bool onTruth, found;
    };
    const Case cases[] = {
        {"tiny turn", {0, 0, 0, 1}, {1, 1e-12, 0, 0}, true, true},
        {"tiny turn, 40 pixels off the left edge", {-200, 0, 0, 1}, {1, 1e-12, 0, 0}, true, true},
        {"half turn", {0, 0, 180, 1}, {1, 0, 0, 0}, true, true},
        {"huge shift", {0, 0, 0, 1}, {1, 0, 1e15, -1e15}, false, false},
        {"huge scale", {0, 0, 0, 1}, {1e12, 0, 160, 90}, false, false},
        {"tiny scale", {0, 0, 0, 1}, {1e-300, 0, 160, 90}, false, false},
        {"infinite shift", {0, 0, 0, 1}, {1, 0, kInf, 90}, false, false},
        {"infinite scale", {0, 0, 0, 1}, {kInf, 0, 160, 90}, false, false},
        {"NaN turn", {0, 0, 0, 1}, {1, kNaN, 160, 90}, false, false},
        {"NaN shift", {0, 0, 0, 1}, {1, 0, 160, kNaN}, false, false},
        {"NaN scale", {0, 0, 0, 1}, {kNaN, 0, 160, 90}, false, false},
    };
    CImage moved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Similarity placed = Compose(MotionAbout(c.content, cx, cy), kStart);
        scene.Render(moved, kFrameW, kFrameH, placed, {}, 5.0, 2);
        const Similarity truth = TruePose(kStart, placed, kTemplateRect.left, kTemplateRect.top);
        const Similarity start = c.onTruth ? Compose(truth, c.start) : c.start;
        for (const bool whole : {false, true}) {
            tracker.Restart(start);
            const RECT reach = whole ? RECT{0, 0, kFrameW, kFrameH} : tracker.Reach(kFrameW, kFrameH);
            const FollowResult r = tracker.Step(moved, reach);
            EXPECT_EQ(r.found, c.found) << (whole ? "whole frame" : "predicted reach") << " score " << r.score;
            EXPECT_EQ(tracker.Lost(), !c.found);
            if (c.found) {
                EXPECT_LE(PoseError(r.pose, truth, 320, 300), 0.25);
            }
        }
        tracker.Restart(cut);
        scene.Render(moved, kFrameW, kFrameH, kStart, {}, 5.0, 3);
        EXPECT_TRUE(tracker.Step(moved, tracker.Reach(kFrameW, kFrameH)).found) << "followed again";
    }
}

// A stage whose 640 x 480 camera shows paper at scale 1, with a 400 x 300
// picture as the overlay (a 500-pixel canvas) and a template cut under it.
struct FollowStage {
    const PaperScene scene{SceneKind::Paper, 900, 700};
    ScriptedDialogs dialogs;
    OverlayStage stage;
    int rebuilds = 0;

    FollowStage() {
        stage.m_frames.Create(kFrameW, kFrameH);
        PublishFrame(stage.m_frames, [&](CImage& image) { scene.Render(image, kFrameW, kFrameH, kStart, {}, 5.0, 1); });
        ResizeView(stage, kFrameW, kFrameH);
        stage.m_imgPicture.Create(400, 300, 24);
        FillRandom(stage.m_imgPicture, 3);
        BuildOverlay(stage, dialogs);
        stage.m_nOverlayX = 70;
        stage.m_nOverlayY = -10;
        CaptureTemplate(stage, dialogs);
        stage.m_nTracking = TrackingOn;
        stage.m_tracking.method = TrackingFollow;
    }
    std::function<bool(OverlayStage&)> Rebuild() {
        return [this](OverlayStage& s) {
            ++rebuilds;
            return BuildOverlay(s, dialogs);
        };
    }
    // The content moved about the overlay's centre.
    void Show(const Motion& m, uint32_t seed) {
        const double cx = stage.m_tracking.pose.centreX, cy = stage.m_tracking.pose.centreY;
        PublishFrame(stage.m_frames, [&](CImage& image) {
            scene.Render(image, kFrameW, kFrameH, Compose(MotionAbout(m, cx, cy), kStart), {}, 5.0, seed);
        });
    }
    // Frames of the same picture that came meanwhile.
    void MoreFrames(int n) {
        for (int i = 0; i < n; ++i) PublishFrame(stage.m_frames, [](CImage&) {});
    }
    bool Step(TrackingWorker& worker) {
        if (!worker.Start(stage)) return false;
        worker.WaitIdle();
        return worker.Apply(stage);
    }
};

// Through the worker the overlay's centre goes where the content went, and
// it turns and zooms with it, rebuilt only when the change shows.
TEST(FollowTracking, MovesTurnsAndZoomsTheOverlayWithTheContent) {
    FollowStage f;
    TrackingWorker worker({}, f.Rebuild());
    const int x0 = f.stage.m_nOverlayX, y0 = f.stage.m_nOverlayY;
    ASSERT_EQ(f.stage.m_tracking.pose.left, 70);
    ASSERT_EQ(f.stage.m_tracking.pose.top, 0);  // clipped to the frame

    f.Show({0, 0, 0, 1}, 2);
    ASSERT_TRUE(f.Step(worker));
    EXPECT_EQ(f.stage.m_nOverlayX, x0);
    EXPECT_EQ(f.stage.m_nOverlayY, y0);
    EXPECT_EQ(f.rebuilds, 0) << "no change the builder could show";

    f.Show({12, 7, 2.0, 1.05}, 3);
    ASSERT_TRUE(f.Step(worker));
    EXPECT_EQ(f.rebuilds, 1);
    EXPECT_NEAR(f.stage.m_fAngle, -2.0 * kDegree, 0.1 * kDegree) << "content turned clockwise on the screen";
    EXPECT_NEAR(f.stage.m_fZoom, 1.05f, 0.002f);
    const int cx = f.stage.m_nOverlayX + f.stage.m_imgOverlay.GetWidth() / 2;
    const int cy = f.stage.m_nOverlayY + f.stage.m_imgOverlay.GetHeight() / 2;
    EXPECT_NEAR(cx, x0 + 250 + 12, 1);
    EXPECT_NEAR(cy, y0 + 250 + 7, 1);
}

// A picture fitted to the paper's perspective goes with the paper as a
// whole: each of its corners turns and scales about the overlay's centre as
// the content did.
TEST(FollowTracking, CarriesAFittedPictureWithThePaper) {
    FollowStage f;
    const double fx[4] = {40, 360, 400, 0}, fy[4] = {0, 10, 300, 290};
    f.stage.m_treatment.fit.active = true;
    std::copy(fx, fx + 4, f.stage.m_treatment.fit.x);
    std::copy(fy, fy + 4, f.stage.m_treatment.fit.y);
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    auto corners = [&](double(&px)[4], double(&py)[4], double& cx, double& cy) {
        ASSERT_TRUE(FitCornersOnCanvas(f.stage, px, py));
        cx = f.stage.m_nOverlayX + f.stage.m_imgOverlay.GetWidth() / 2;
        cy = f.stage.m_nOverlayY + f.stage.m_imgOverlay.GetHeight() / 2;
        for (int i = 0; i < 4; ++i) px[i] += f.stage.m_nOverlayX, py[i] += f.stage.m_nOverlayY;
    };
    double x0[4], y0[4], cx0 = 0, cy0 = 0;
    corners(x0, y0, cx0, cy0);

    TrackingWorker worker({}, f.Rebuild());
    f.Show({12, 7, 2.0, 1.05}, 3);
    ASSERT_TRUE(f.Step(worker));
    EXPECT_TRUE(f.stage.m_treatment.fit.active);
    double x1[4], y1[4], cx1 = 0, cy1 = 0;
    corners(x1, y1, cx1, cy1);
    for (int i = 0; i < 4; ++i) {
        const double a0 = std::atan2(y0[i] - cy0, x0[i] - cx0), a1 = std::atan2(y1[i] - cy1, x1[i] - cx1);
        EXPECT_NEAR(std::hypot(x1[i] - cx1, y1[i] - cy1), 1.05 * std::hypot(x0[i] - cx0, y0[i] - cy0), 2.0) << i;
        EXPECT_NEAR(std::remainder(a1 - a0 + double(f.stage.m_fAngle), 2 * std::numbers::pi), 0.0, 0.3 * kDegree) << i;
    }
    EXPECT_NEAR(f.stage.m_fAngle, -2.0 * kDegree, 0.1 * kDegree);
}

// A turn the overlay cannot be rebuilt for keeps the angle and zoom it had
// (and rebuilds it for them), while its centre still goes with the content.
TEST(FollowTracking, AFailedRebuildKeepsTheOverlaysAngleAndZoom) {
    FollowStage f;
    int builds = 0;
    TrackingWorker worker({}, [&](OverlayStage& s) { return ++builds > 1 && BuildOverlay(s, f.dialogs); });
    const int x0 = f.stage.m_nOverlayX, y0 = f.stage.m_nOverlayY;
    f.Show({12, 7, 2.0, 1.05}, 3);
    ASSERT_TRUE(f.Step(worker));
    EXPECT_EQ(builds, 2) << "the failed build, then the one for the old angle and zoom";
    EXPECT_EQ(f.stage.m_fAngle, 0.0f);
    EXPECT_EQ(f.stage.m_fZoom, 1.0f);
    EXPECT_EQ(f.stage.m_imgOverlay.GetWidth(), 500);
    EXPECT_NEAR(f.stage.m_nOverlayX, x0 + 12, 1);
    EXPECT_NEAR(f.stage.m_nOverlayY, y0 + 7, 1);
}

// A pose that is not finite, or whose turn or zoom no float holds, is no
// place: the overlay keeps its place, angle and zoom, and nothing is
// rebuilt. One far off puts the overlay's centre at the end of the range of
// places, where every sum the view makes with it still fits an int.
TEST(FollowTracking, APoseThatIsNoPlaceMovesNothingAndAFarOneIsHeldInRange) {
    FollowStage f;
    const int x0 = f.stage.m_nOverlayX, y0 = f.stage.m_nOverlayY;
    const Similarity here = StartPose(f.stage);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = HUGE_VAL;
    const Similarity noPlaces[] = {
        {kNaN, 0, here.tx, here.ty}, {kInf, 0, here.tx, here.ty},  {1e300, 0, here.tx, here.ty},
        {1, kNaN, here.tx, here.ty}, {1, -kInf, here.tx, here.ty}, {1, 1e300, here.tx, here.ty},
        {1, 0, kNaN, here.ty},       {1, 0, here.tx, kInf},
    };
    for (const Similarity& p : noPlaces) {
        SCOPED_TRACE(testing::Message() << p.scale << " " << p.angle << " " << p.tx << " " << p.ty);
        MoveOverlayToPose(f.stage, p, f.Rebuild());
        EXPECT_EQ(f.stage.m_nOverlayX, x0);
        EXPECT_EQ(f.stage.m_nOverlayY, y0);
        EXPECT_EQ(f.stage.m_fAngle, 0.0f);
        EXPECT_EQ(f.stage.m_fZoom, 1.0f);
    }
    for (const double far : {-1e300, 1e300, -1e10}) {
        SCOPED_TRACE(far);
        MoveOverlayToPose(f.stage, {1, 0, far, -far}, f.Rebuild());
        const ClientPoint centre = CentreOf(f.stage);
        EXPECT_EQ(centre.x, far < 0 ? -kCentreLimit : kCentreLimit);
        EXPECT_EQ(centre.y, far < 0 ? kCentreLimit : -kCentreLimit);
    }
    EXPECT_EQ(f.rebuilds, 0);
}

// Paper moving steadily: the place found in one frame is shown with the next,
// so it goes on at the pace of the last two places by the frames that came
// since the searched one, and no further than two.
TEST(FollowTracking, ShowsThePlaceAheadByTheFramesThatCameSince) {
    FollowStage f;
    TrackingWorker worker({}, f.Rebuild());
    const int x0 = f.stage.m_nOverlayX, y0 = f.stage.m_nOverlayY;
    auto step = [&](double dx, int framesSince) {
        f.Show({dx, 0, 0, 1}, uint32_t(10 + dx));
        ASSERT_TRUE(worker.Start(f.stage));
        worker.WaitIdle();
        f.MoreFrames(framesSince);
        ASSERT_TRUE(worker.Apply(f.stage));
    };
    step(6, 0);
    EXPECT_NEAR(f.stage.m_nOverlayX, x0 + 6, 1) << "one place: shown as found";
    step(12, 1);
    EXPECT_NEAR(f.stage.m_nOverlayX, x0 + 18, 1) << "6 pixels a frame, one frame since";
    step(24, 5);  // found two frames after the last: 6 pixels a frame still
    EXPECT_NEAR(f.stage.m_nOverlayX, x0 + 36, 1) << "two frames ahead at most";
    EXPECT_NEAR(f.stage.m_nOverlayY, y0, 1);
}

// The overlay put back to the corner, unturned and unzoomed (the reset
// command), stays there instead of going back to the paper, until a release
// takes a new template there.
TEST(FollowTracking, AResetOverlayStaysWhereTheUserPutIt) {
    FollowStage f;
    TrackingWorker worker({}, f.Rebuild());
    f.Show({10, 6, 2.0, 1.0}, 2);
    ASSERT_TRUE(f.Step(worker));
    ASSERT_NE(f.stage.m_fAngle, 0.0f);
    f.stage.m_fAngle = 0.0f;
    f.stage.m_fZoom = 1.0f;
    f.stage.m_nOverlayX = f.stage.m_nOverlayY = 0;
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    for (uint32_t n = 3; n < 6; ++n) {
        f.Show({10, 6, 2.0, 1.0}, n);
        f.Step(worker);
        EXPECT_EQ(f.stage.m_nOverlayX, 0);
        EXPECT_EQ(f.stage.m_nOverlayY, 0);
        EXPECT_EQ(f.stage.m_fAngle, 0.0f);
        EXPECT_EQ(f.stage.m_fZoom, 1.0f);
    }
    CaptureTemplate(f.stage, f.dialogs);
    f.Show({16, 6, 2.0, 1.0}, 7);
    ASSERT_TRUE(f.Step(worker)) << "a new template: followed from the corner";
    EXPECT_NEAR(f.stage.m_nOverlayX, 6, 1);
}

// Covered content leaves the overlay where it was and shows track=lost; a
// user's move in the meantime wins over a place found for the old one.
TEST(FollowTracking, HoldsTheOverlayWhenLostAndYieldsToTheUser) {
    FollowStage f;
    FrameStats stats(0, 0.0);
    f.stage.m_pStats = &stats;
    TrackingWorker worker({}, f.Rebuild());
    const int x0 = f.stage.m_nOverlayX, y0 = f.stage.m_nOverlayY;
    f.Show({10, 0, 0, 1}, 2);
    PublishFrame(f.stage.m_frames, [&](CImage& image) { PaperScene::CoverWithHand(image, 0, 0, kFrameW, kFrameH); });
    EXPECT_FALSE(f.Step(worker));
    EXPECT_EQ(f.stage.m_nOverlayX, x0);
    EXPECT_EQ(f.stage.m_nOverlayY, y0);
    EXPECT_NE(stats.TakeLine(1'000'000'000, 0.0).find(" track=lost"), std::string::npos);
    EXPECT_TRUE(worker.FollowLost());  // the view's state mark says so

    f.Show({10, 0, 0, 1}, 3);
    ASSERT_TRUE(worker.Start(f.stage));
    worker.WaitIdle();
    f.stage.m_nOverlayX += 5;  // the user's key press
    EXPECT_FALSE(worker.Apply(f.stage));
    EXPECT_EQ(f.stage.m_nOverlayX, x0 + 5);
    EXPECT_NE(stats.TakeLine(2'000'000'000, 0.0).find(" track=ok"), std::string::npos);
    EXPECT_FALSE(worker.FollowLost());
    f.stage.m_pStats = nullptr;
}

// Exact searches whose places come more than four camera frames late, three
// in a row, are told once; a search that keeps up in between starts the
// count again.
TEST(FollowTracking, TellsOnceWhenTheExactSearchFallsBehind) {
    FollowStage f;
    f.stage.m_tracking.method = TrackingExact;
    TrackingWorker worker;
    auto search = [&](int framesLate) {
        ASSERT_TRUE(worker.Start(f.stage));
        worker.WaitIdle();
        f.MoreFrames(framesLate);
        worker.Apply(f.stage);
    };
    for (int late : {5, 5, 4, 5, 5}) search(late);
    EXPECT_FALSE(worker.TakeBehindNotice());
    search(5);
    EXPECT_TRUE(worker.TakeBehindNotice());
    search(5);
    EXPECT_FALSE(worker.TakeBehindNotice()) << "told once";
}

}  // namespace
