// One step of the follow method on a 1080p camera frame with a 1000x1000
// template, beside the exact search on the same frames:
// - FollowPaper: a pencil drawing on paper under uneven light with fresh
//   sensor noise, moved by (7.5, -3.25) and turned by 1.5 degrees;
//   FollowPaper/exact searches the same frames without the turn in the
//   painter's window (10 pixels around the template's place), where every
//   candidate scores within a unit or two of the best.
// - FollowTexture: textured content moved the same way, beside
//   FindTemplateLarge/program in tracking_bench.cpp.
// The counters give each step's error: the farthest a corner or the centre
// of the template lies from its true place (pixels), and the turn's error
// (degrees).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "support/PaperScene.h"
#include "tracking/FollowTracker.h"
#include "tracking/TemplateTracker.h"

namespace {

constexpr int kFrameW = 1920, kFrameH = 1080;
constexpr RECT kCut{460, 40, 1460, 1040};
constexpr int kSide = 1000;
constexpr double kDegree = std::numbers::pi / 180.0;
const Similarity kStart{1.0, 0.0, -150.0, -120.0};

// The content moved about the template's centre.
Similarity Moved(double dx, double dy, double turnDeg) {
    const double cx = (kCut.left + kCut.right) / 2.0, cy = (kCut.top + kCut.bottom) / 2.0;
    return Compose(MotionAbout(dx, dy, turnDeg, 1.0, cx, cy), kStart);
}

struct FollowScene {
    CImage templ, turned, shifted;  // shifted: the same move without the turn
    Similarity truth;
    FollowTracker tracker;  // holding the template, at the place it was cut

    explicit FollowScene(SceneKind kind) {
        const PaperScene scene(kind, 2300, 1450);
        CImage first;
        scene.Render(first, kFrameW, kFrameH, kStart, {}, 5.0, 1);
        templ.Create(kSide, kSide, 24);
        CopyRegion(first, kCut, templ);
        const Similarity moved = Moved(7.5, -3.25, 1.5);
        scene.Render(turned, kFrameW, kFrameH, moved, {}, 5.0, 2);
        scene.Render(shifted, kFrameW, kFrameH, Moved(7.5, -3.25, 0.0), {}, 5.0, 2);
        truth = TruePose(kStart, moved, kCut.left, kCut.top);
        tracker.SetTemplate(templ, {1.0, 0.0, double(kCut.left), double(kCut.top)});
    }
};

const FollowScene& Paper() {
    static const FollowScene scene(SceneKind::Paper);
    return scene;
}
const FollowScene& Texture() {
    static const FollowScene scene(SceneKind::Texture);
    return scene;
}

// Each step from the place the template was cut, with the tracker's images
// kept from step to step as the program keeps them.
void RunFollow(benchmark::State& state, const FollowScene& scene) {
    FollowTracker tracker = scene.tracker;
    const Similarity start{1.0, 0.0, double(kCut.left), double(kCut.top)};
    const RECT reach = tracker.Reach(kFrameW, kFrameH);
    FollowResult result;
    for (auto _ : state) {
        tracker.Restart(start);
        result = tracker.Step(scene.turned, reach);
        benchmark::DoNotOptimize(result);
    }
    state.counters["found"] = result.found ? 1 : 0;
    state.counters["err_px"] = PoseError(result.pose, scene.truth, kSide, kSide);
    state.counters["err_deg"] = std::abs(result.pose.angle - scene.truth.angle) / kDegree;
}

void FollowPaper_program(benchmark::State& state) { RunFollow(state, Paper()); }
void FollowTexture_program(benchmark::State& state) { RunFollow(state, Texture()); }

void FollowPaper_exact(benchmark::State& state) {
    const FollowScene& scene = Paper();
    const RECT window{kCut.left - 10, kCut.top - 10, kCut.right + 10, kCut.bottom + 10};
    RECT result{};
    bool examined = false;
    SearchHint hint;  // the last place, as the tracker keeps it from frame to frame
    SearchOptions options;
    options.hint = &hint;
    for (auto _ : state) {
        FindTemplate(window, scene.templ, scene.shifted, result, examined, options);
        benchmark::DoNotOptimize(result);
    }
    // The content moved by (7.5, -3.25): the nearest whole place is (7 or 8, -3).
    state.counters["dx"] = result.left - kCut.left;
    state.counters["dy"] = result.top - kCut.top;
}

BENCHMARK(FollowPaper_program)->Name("FollowPaper/program")->Unit(benchmark::kMillisecond)->UseRealTime();
// Most of a second per call: a few calls.
BENCHMARK(FollowPaper_exact)->Name("FollowPaper/exact")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FollowTexture_program)->Name("FollowTexture/program")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
