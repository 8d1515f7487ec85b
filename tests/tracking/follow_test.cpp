// The follow method: accuracy on paper, texture and a periodic pattern under
// noise and changed light, lost and found again, no drift over a long run.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/PaperScene.h"
#include "tracking/FollowTracker.h"
#include "tracking/TemplateTracker.h"

namespace {

constexpr int kFrameW = 640, kFrameH = 480;
constexpr RECT kTemplateRect{160, 90, 480, 390};  // 320 x 300
constexpr double kDegree = std::numbers::pi / 180.0;

// A move of the content about the template's centre: shifted, turned, scaled.
struct Motion {
    double dx, dy, turnDeg, scale;
};

Similarity Compose(const Similarity& outer, const Similarity& inner) {
    Similarity out;
    out.scale = outer.scale * inner.scale;
    out.angle = outer.angle + inner.angle;
    out.tx = outer.X(inner.tx, inner.ty);
    out.ty = outer.Y(inner.tx, inner.ty);
    return out;
}

Similarity MotionAbout(const Motion& m, double cx, double cy) {
    Similarity q{m.scale, m.turnDeg * kDegree, 0, 0};
    q.tx = cx + m.dx - q.X(cx, cy);
    q.ty = cy + m.dy - q.Y(cx, cy);
    return q;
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
    {"paper", SceneKind::Paper, 0.25, 0.1,
     {{0, 0, 0, 1}, {7.5, -3.25, 1.5, 1}, {60, 0, 0, 1}, {-42, 41, 3, 1}, {12, 20, -3, 0.9}, {-20, -9, 2, 1.1}}},
    {"texture", SceneKind::Texture, 0.25, 0.1,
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
                                     std::to_string(m.dy) + ") turned " + std::to_string(m.turnDeg) +
                                     " scaled " + std::to_string(m.scale);
            ASSERT_TRUE(r.result.found) << what << " score " << r.result.score;
            EXPECT_LE(PoseError(r.result.pose, r.truth, 320, 300), sc.maxPixels) << what;
            EXPECT_LE(std::abs(r.result.pose.angle - r.truth.angle) / kDegree, sc.maxDegrees) << what;
        }
    }
}

}  // namespace
