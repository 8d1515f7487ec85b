// The template search on a 1280x720 frame with a 200x200 template cut at
// (500, 300) and the painter's window around it (10 pixels on every side):
// the program, the test's reference loop, the plain loop, and OpenCV's
// matchTemplate over the same window. Then the sizes of real overlays: a
// 1000x1000 template in a 1080p camera frame and a 666x666 one in a 720p
// frame, the content moved by (3, -2) and the sensor noise fresh since the cut.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PlainLoops.h"
#include "common/Isa.h"
#include "tracking/ReferenceFindTemplate.h"
#include "tracking/SearchKernels.h"
#include "tracking/TemplateTracker.h"

#ifdef MIRASOKU_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kFrameW = 1280, kFrameH = 720;
constexpr int kCutX = 500, kCutY = 300, kSide = 200;
constexpr RECT kWindow{kCutX - 10, kCutY - 10, kCutX + kSide + 10, kCutY + kSide + 10};

uint8_t* Pixel(CImage& img, int x, int y) { return img.GetBits() + int64_t{y} * img.GetPitch() + x * 3; }

// A camera-like picture: broad shading, edges of a coarse pattern and sensor noise.
void FillTextured(CImage& img) {
    std::mt19937 rng(42);
    for (int y = 0; y < img.GetHeight(); ++y) {
        uint8_t* p = Pixel(img, 0, y);
        for (int x = 0; x < img.GetWidth(); ++x, p += 3) {
            const double shade = 90.0 + 50.0 * std::sin(x * 0.031) * std::cos(y * 0.023);
            const double pattern = ((x / 17 + y / 13) % 3) * 25.0;
            for (int c = 0; c < 3; ++c) {
                const double v = shade + pattern + c * 20.0 + double(rng() % 31) - 15.0;
                p[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}

struct Scene {
    CImage frame, templ;
    explicit Scene(bool uniform) {
        frame.Create(kFrameW, kFrameH, 24);
        if (uniform) {
            std::memset(frame.GetStorage(), 128, static_cast<size_t>(frame.GetStorageSize()));
        } else {
            FillTextured(frame);
        }
        templ.Create(kSide, kSide, 24);
        for (int y = 0; y < kSide; ++y) std::memcpy(Pixel(templ, 0, y), Pixel(frame, kCutX, kCutY + y), kSide * 3);
    }
};

const Scene& Textured() {
    static const Scene scene(false);
    return scene;
}
const Scene& Uniform() {
    static const Scene scene(true);
    return scene;
}

// The program's search as the tracker runs it, frame after frame with the
// last place as its hint; on the kernels given, or the processor's.
void RunProgram(benchmark::State& state, const Scene& scene, const SearchKernels* kernels = nullptr) {
    RECT result{};
    bool examined = false;
    SearchHint hint;
    SearchOptions options;
    options.kernels = kernels;
    options.hint = &hint;
    for (auto _ : state) {
        FindTemplate(kWindow, scene.templ, scene.frame, result, examined, options);
        benchmark::DoNotOptimize(result);
    }
    state.counters["x"] = result.left;
    state.counters["y"] = result.top;
}

void RunReference(benchmark::State& state, const Scene& scene) {
    RECT result{};
    bool examined = false;
    for (auto _ : state) {
        ref::FindTemplate(kWindow, scene.templ, scene.frame, result, examined);
        benchmark::DoNotOptimize(result);
    }
    state.counters["x"] = result.left;
    state.counters["y"] = result.top;
}

void RunPlain(benchmark::State& state, const Scene& scene) {
    RECT result{};
    for (auto _ : state) {
        plain::FindTemplate(kWindow, scene.templ, scene.frame, result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["x"] = result.left;
    state.counters["y"] = result.top;
}

void FindTemplate_program(benchmark::State& state) { RunProgram(state, Textured()); }
void FindTemplate_plain(benchmark::State& state) { RunPlain(state, Textured()); }
void FindTemplate_reference(benchmark::State& state) { RunReference(state, Textured()); }
void FindTemplateUniform_program(benchmark::State& state) { RunProgram(state, Uniform()); }
void FindTemplateUniform_reference(benchmark::State& state) { RunReference(state, Uniform()); }

BENCHMARK(FindTemplate_program)->Name("FindTemplate/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindTemplate_reference)->Name("FindTemplate/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindTemplate_plain)->Name("FindTemplate/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MIRASOKU_HAVE_OPENCV
// Sum of squared differences of the whole template at every place in the window.
void FindTemplate_opencv(benchmark::State& state) {
    const Scene& scene = Textured();
    cv::Mat frame(kFrameH, kFrameW, CV_8UC3), templ(kSide, kSide, CV_8UC3);
    for (int y = 0; y < kFrameH; ++y) {
        std::memcpy(frame.ptr(y), const_cast<CImage&>(scene.frame).GetBits() + int64_t{y} * scene.frame.GetPitch(),
                    kFrameW * 3);
    }
    for (int y = 0; y < kSide; ++y) {
        std::memcpy(templ.ptr(y), const_cast<CImage&>(scene.templ).GetBits() + int64_t{y} * scene.templ.GetPitch(),
                    kSide * 3);
    }
    const cv::Mat window = frame(
        cv::Rect(kWindow.left, kWindow.top, kWindow.right - kWindow.left, kWindow.bottom - kWindow.top));
    cv::Mat scores;
    cv::Point best;
    for (auto _ : state) {
        cv::matchTemplate(window, templ, scores, cv::TM_SQDIFF);
        cv::minMaxLoc(scores, nullptr, nullptr, &best, nullptr);
        benchmark::DoNotOptimize(best);
    }
    state.counters["x"] = kWindow.left + best.x;
    state.counters["y"] = kWindow.top + best.y;
}
BENCHMARK(FindTemplate_opencv)->Name("FindTemplate/opencv")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(FindTemplateUniform_program)
    ->Name("FindTemplateUniform/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(FindTemplateUniform_reference)
    ->Name("FindTemplateUniform/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A scene seen by the camera: broad shading, the edges of a coarse pattern and
// sensor noise (about 3.7 levels standard deviation, drawn afresh per frame).
// The content lies moved by (dx, dy).
void Shoot(CImage& img, int dx, int dy, uint32_t noiseSeed) {
    std::mt19937 rng(noiseSeed);
    for (int y = 0; y < img.GetHeight(); ++y) {
        uint8_t* p = Pixel(img, 0, y);
        const int sy = y - dy + 1000;  // the scene's own coordinates, kept positive
        for (int x = 0; x < img.GetWidth(); ++x, p += 3) {
            const int sx = x - dx + 1000;
            const double shade = 90.0 + 50.0 * std::sin(sx * 0.031) * std::cos(sy * 0.023);
            const double pattern = ((sx / 17 + sy / 13) % 3) * 25.0;
            for (int c = 0; c < 3; ++c) {
                const int noise = int(rng() % 9) + int(rng() % 9) - 8;
                p[c] = static_cast<uint8_t>(std::clamp(shade + pattern + c * 20.0 + noise, 0.0, 255.0));
            }
        }
    }
}

// A template of side `side` cut at (cutX, cutY) from one frame, and the next
// frame with the content moved by (3, -2); the window is the painter's: 10
// pixels around the overlay's place, which is still where the template was cut.
struct MovedScene {
    CImage frame, templ;
    RECT window;
    MovedScene(int frameW, int frameH, int side, int cutX, int cutY)
        : window{cutX - 10, cutY - 10, cutX + side + 10, cutY + side + 10} {
        frame.Create(frameW, frameH, 24);
        Shoot(frame, 0, 0, 1);
        templ.Create(side, side, 24);
        for (int y = 0; y < side; ++y) std::memcpy(Pixel(templ, 0, y), Pixel(frame, cutX, cutY + y), side * 3);
        Shoot(frame, 3, -2, 2);
    }
};

const MovedScene& Large() {
    static const MovedScene scene(1920, 1080, 1000, 460, 40);
    return scene;
}
const MovedScene& Wide() {
    static const MovedScene scene(1280, 720, 666, 307, 27);
    return scene;
}

// Where the content went: the cut place moved by (3, -2).
void CountMove(benchmark::State& state, const MovedScene& scene, const RECT& result) {
    state.counters["dx"] = result.left - (scene.window.left + 10);
    state.counters["dy"] = result.top - (scene.window.top + 10);
}

void RunMovedProgram(benchmark::State& state, const MovedScene& scene, const SearchKernels* kernels = nullptr) {
    RECT result{};
    bool examined = false;
    SearchHint hint;
    SearchOptions options;
    options.kernels = kernels;
    options.hint = &hint;
    for (auto _ : state) {
        FindTemplate(scene.window, scene.templ, scene.frame, result, examined, options);
        benchmark::DoNotOptimize(result);
    }
    CountMove(state, scene, result);
}

void RunMovedPlain(benchmark::State& state, const MovedScene& scene) {
    RECT result{};
    for (auto _ : state) {
        plain::FindTemplate(scene.window, scene.templ, scene.frame, result);
        benchmark::DoNotOptimize(result);
    }
    CountMove(state, scene, result);
}

void FindTemplateLarge_program(benchmark::State& state) { RunMovedProgram(state, Large()); }
void FindTemplateLarge_plain(benchmark::State& state) { RunMovedPlain(state, Large()); }
void FindTemplateWide_program(benchmark::State& state) { RunMovedProgram(state, Wide()); }
void FindTemplateWide_plain(benchmark::State& state) { RunMovedPlain(state, Wide()); }

BENCHMARK(FindTemplateLarge_program)->Name("FindTemplateLarge/program")->Unit(benchmark::kMillisecond)->UseRealTime();
// About 1.4 * 10^10 sampled pixels per call, tens of seconds: one call. The
// 720p one has 2.9 * 10^9.
BENCHMARK(FindTemplateLarge_plain)
    ->Name("FindTemplateLarge/plain")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(FindTemplateWide_program)->Name("FindTemplateWide/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FindTemplateWide_plain)
    ->Name("FindTemplateWide/plain")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// One kernel call on random bytes: the scorer over 64 runs of n bytes (999 is
// an exact sum's row of a 1000-pixel template, 249 and 60 its fine and coarse
// block rows), the reducer over a row of n places.
struct KernelInput {
    std::vector<uint8_t> f, t;
    std::vector<uint16_t> vsum;
    std::vector<uint8_t> means, dest;
    static constexpr ptrdiff_t kStride = 4096;
    KernelInput()
        : f(64 * kStride + 64), t(64 * kStride + 64), vsum(3 * kStride), means(3 * kStride + 64), dest(4 * kStride) {
        std::mt19937 rng(3);
        for (uint8_t& b : f) b = uint8_t(rng());
        for (uint8_t& b : t) b = uint8_t(rng());
    }
};

const KernelInput& Input() {
    static const KernelInput input;
    return input;
}

void RunScore(benchmark::State& state, const SearchKernels* kernels) {
    const KernelInput& in = Input();
    const int64_t n = state.range(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kernels->score(in.f.data(), in.kStride, in.t.data(), in.kStride, 64, n, INT64_MAX, 1, 0));
    }
    state.SetBytesProcessed(state.iterations() * 64 * n);
}

void RunReduce(benchmark::State& state, const SearchKernels* kernels) {
    KernelInput& in = const_cast<KernelInput&>(Input());
    const int64_t n = state.range(0);
    for (auto _ : state) {
        kernels->reduce(in.f.data(), in.kStride, n, in.vsum.data(), in.means.data(), in.dest.data(), in.kStride / 4);
        benchmark::DoNotOptimize(in.dest.data());
    }
    state.SetBytesProcessed(state.iterations() * 4 * 3 * n);
}

// The program's search on each instruction set's kernels the processor runs,
// for their ratios: FindTemplate/program/plain, .../ssse3, .../avx2 and so on
// (pick one with --benchmark_filter).
const bool kPerSet = [] {
    for (Isa isa : SupportedIsas()) {
        const SearchKernels* kernels = &KernelsFor<SearchKernels>(isa);
        const std::string set = IsaName(isa);
        const struct {
            std::string name;
            std::function<void(benchmark::State&)> run;
        } runs[] = {
            {"FindTemplate/program/", [kernels](benchmark::State& s) { RunProgram(s, Textured(), kernels); }},
            {"FindTemplateUniform/program/", [kernels](benchmark::State& s) { RunProgram(s, Uniform(), kernels); }},
            {"FindTemplateLarge/program/", [kernels](benchmark::State& s) { RunMovedProgram(s, Large(), kernels); }},
            {"FindTemplateWide/program/", [kernels](benchmark::State& s) { RunMovedProgram(s, Wide(), kernels); }},
        };
        for (const auto& run : runs) {
            benchmark::RegisterBenchmark((run.name + set).c_str(), run.run)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("SearchScore/" + set).c_str(), RunScore, kernels)->Arg(60)->Arg(249)->Arg(999);
        benchmark::RegisterBenchmark(("SearchReduce/" + set).c_str(), RunReduce, kernels)->Arg(1000);
    }
    return true;
}();

}  // namespace
