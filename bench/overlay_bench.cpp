// The overlay builder on a 1000x1000 picture at zoom 1.0 and angle 0.3 (N = 1414):
// the program, with each key, the plain loops, and OpenCV where it is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "IsaArgs.h"
#include "PlainLoops.h"
#include "support/ScriptedDialogs.h"
#include "overlay/BuildOverlay.h"
#include "overlay/PictureLook.h"

#ifdef MIRASOKU_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// The picture; fitted, to a 20% keystone: the top edge drawn in by a tenth
// of the width at each end.
struct PictureScene {
    OverlayStage stage;
    explicit PictureScene(bool keystone = false) {
        stage.m_imgPicture.Create(1000, 1000, 24);
        std::mt19937 rng(3);
        for (int y = 0; y < 1000; ++y) {
            uint8_t* row = stage.m_imgPicture.GetBits() + int64_t{y} * stage.m_imgPicture.GetPitch();
            for (int i = 0; i < 3000; ++i) row[i] = uint8_t((rng() >> 24) & (y % 3 ? 0xFF : 0x07));
        }
        stage.m_fZoom = 1.0f;
        stage.m_fAngle = 0.3f;
        if (keystone) {
            const double x[4] = {100, 900, 1000, 0}, y[4] = {0, 0, 1000, 1000};
            stage.m_treatment.fit.active = true;
            std::copy(x, x + 4, stage.m_treatment.fit.x);
            std::copy(y, y + 4, stage.m_treatment.fit.y);
        }
    }
};

// The builder's plain counterpart for the scene.
void BuildPlain(OverlayStage& stage) {
    if (stage.m_treatment.fit.active) {
        plain::BuildOverlayWarp(stage);
    } else {
        plain::BuildOverlay(stage);
    }
}

// The program's build with the given kernels, after a check that it gives
// the plain loops' bytes.
void RunBuild(benchmark::State& state, bool fitted, const OverlayKernels& kernels) {
    PictureScene scene(fitted), check(fitted);
    ScriptedDialogs dialogs;
    BuildOverlay(scene.stage, dialogs, kernels);
    BuildPlain(check.stage);
    const CImage& a = scene.stage.m_imgOverlay;
    if (a.GetWidth() != check.stage.m_imgOverlay.GetWidth() ||
        std::memcmp(a.GetStorage(), check.stage.m_imgOverlay.GetStorage(), size_t(a.GetStorageSize())) != 0) {
        state.SkipWithError("program and plain differ");
    }
    for (auto _ : state) {
        BuildOverlay(scene.stage, dialogs, kernels);
        benchmark::ClobberMemory();
    }
}

// The program as it runs, on the processor's kernels.
template <bool Fitted>
void BuildOverlay_program(benchmark::State& state) {
    RunBuild(state, Fitted, ActiveKernels<OverlayKernels>());
}
BENCHMARK(BuildOverlay_program<false>)->Name("BuildOverlay/program")->Unit(benchmark::kMillisecond)->UseRealTime();

// The program with one set's kernels.
template <bool Fitted>
void BuildOverlay_set(benchmark::State& state) {
    Isa isa;
    if (SetOf(state, isa)) RunBuild(state, Fitted, KernelsFor<OverlayKernels>(isa));
}
BENCHMARK(BuildOverlay_set<false>)
    ->Name("BuildOverlay/set")
    ->Apply(EverySet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildOverlay_set<true>)
    ->Name("BuildOverlayWarp/set")
    ->Apply(EverySet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildOverlay_program<true>)->Name("BuildOverlayWarp/program")->Unit(benchmark::kMillisecond)->UseRealTime();

// The program with each key, on the same scene; the alpha key's picture is
// the scene's with a random alpha of its own (32 bits with alpha), so that
// it reads and premultiplies the picture's alpha.
template <int Key>
void BuildOverlayKey_program(benchmark::State& state) {
    PictureScene scene;
    OverlayStage& stage = scene.stage;
    if (Key == OverlayKeyAlpha) {
        CImage withAlpha;
        withAlpha.Create(1000, 1000, 32, CImage::createAlphaChannel);
        std::mt19937 rng(4);
        for (int y = 0; y < 1000; ++y) {
            const uint8_t* s = stage.m_imgPicture.GetBits() + int64_t{y} * stage.m_imgPicture.GetPitch();
            uint8_t* d = withAlpha.GetBits() + int64_t{y} * withAlpha.GetPitch();
            for (int x = 0; x < 1000; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = uint8_t(rng());
        }
        stage.m_imgPicture.Swap(withAlpha);
    }
    stage.m_treatment.key = Key;
    ScriptedDialogs dialogs;
    if (!BuildOverlay(stage, dialogs)) state.SkipWithError("no overlay");
    for (auto _ : state) {
        BuildOverlay(stage, dialogs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BuildOverlayKey_program<OverlayKeyBlack>)
    ->Name("BuildOverlayKey/black/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildOverlayKey_program<OverlayKeyAlpha>)
    ->Name("BuildOverlayKey/alpha/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildOverlayKey_program<OverlayKeyWhite>)
    ->Name("BuildOverlayKey/white/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildOverlayKey_program<OverlayKeyNone>)
    ->Name("BuildOverlayKey/none/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template <bool Fitted>
void BuildOverlay_plain(benchmark::State& state) {
    PictureScene scene(Fitted);
    for (auto _ : state) {
        BuildPlain(scene.stage);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BuildOverlay_plain<false>)->Name("BuildOverlay/plain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildOverlay_plain<true>)->Name("BuildOverlayWarp/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MIRASOKU_HAVE_OPENCV
// The peer: a nearest-neighbour warp onto the 1414-pixel canvas, affine about
// the centre, or with the fit as one homography (warpPerspective), then a
// threshold for the key, with OpenCV's own threading.
template <bool Fitted>
void BuildOverlay_opencv(benchmark::State& state) {
    PictureScene scene;
    cv::Mat picture(1000, 1000, CV_8UC3);
    for (int y = 0; y < 1000; ++y)
        std::memcpy(picture.ptr(y),
                    scene.stage.m_imgPicture.GetBits() + int64_t{y} * scene.stage.m_imgPicture.GetPitch(), 3000);
    const int n = 1414;
    cv::Mat turn = cv::Mat::eye(3, 3, CV_64F);
    cv::getRotationMatrix2D(cv::Point2f(500, 500), 0.3 * 180 / CV_PI, 1.0).copyTo(turn.rowRange(0, 2));
    turn.at<double>(0, 2) += n / 2 - 500;
    turn.at<double>(1, 2) += n / 2 - 500;
    const cv::Point2f rect[4] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    const cv::Point2f fitted[4] = {{100, 0}, {900, 0}, {1000, 1000}, {0, 1000}};
    const cv::Mat warp = turn * cv::getPerspectiveTransform(rect, fitted);
    // Buffers live across iterations: OpenCV reuses them, which is its best case.
    cv::Mat zoomed, canvas, maxChannel, alpha, bgra;
    cv::Mat channels[3];
    for (auto _ : state) {
        if (Fitted) {
            cv::warpPerspective(picture, canvas, warp, cv::Size(n, n), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        } else {
            cv::resize(picture, zoomed, cv::Size(1000, 1000), 0, 0, cv::INTER_NEAREST);
            cv::warpAffine(zoomed, canvas, turn.rowRange(0, 2), cv::Size(n, n), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        }
        cv::split(canvas, channels);
        cv::max(channels[0], channels[1], maxChannel);
        cv::max(maxChannel, channels[2], maxChannel);
        cv::threshold(maxChannel, alpha, 10, 255, cv::THRESH_BINARY);
        cv::Mat parts[4] = {channels[0], channels[1], channels[2], alpha};
        cv::merge(parts, 4, bgra);
        benchmark::DoNotOptimize(bgra.data);
    }
}
BENCHMARK(BuildOverlay_opencv<false>)->Name("BuildOverlay/opencv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildOverlay_opencv<true>)->Name("BuildOverlayWarp/opencv")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

// The line art of an 800x600 picture (a camera-like texture): grey, smoothing,
// edges and the line-art image, as the builder makes it once per setting.
void LineArt_program(benchmark::State& state) {
    CImage picture, lines;
    picture.Create(800, 600, 24);
    std::mt19937 rng(5);
    for (int y = 0; y < 600; ++y) {
        uint8_t* row = picture.GetBits() + int64_t{y} * picture.GetPitch();
        for (int i = 0; i < 800 * 3; ++i)
            row[i] = uint8_t(((i / 3) / 40 + y / 30) % 2 ? 200 : 60) + uint8_t(rng() % 16);
    }
    for (auto _ : state) {
        MakePictureLook(picture, PictureLookLineArt, 0, lines);
        benchmark::DoNotOptimize(lines.GetBits());
    }
}
BENCHMARK(LineArt_program)->Name("LineArt/program")->Unit(benchmark::kMillisecond)->UseRealTime();
