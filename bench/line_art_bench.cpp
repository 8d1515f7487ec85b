// Line art builds at a zoom drag's sizes: a 1920x1080 picture at zoom 0.5 and
// 1 (canvas 1101 and 2202 square), one picture-pixel wide as stretched by
// the builder (width 0) next to 1, 2 and 3 view pixels wide, drawn. The
// look's picture (edges, or centre lines) is made before the timing, as a
// drag keeps it; its making is timed on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "overlay/LineArtStrokes.h"
#include "overlay/PictureLook.h"
#include "support/ScriptedDialogs.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// An outline drawing: black rings and strokes, 3 pixels thick, on white.
void Drawing(CImage& picture) {
    picture.Create(kW, kH, 24);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = picture.GetBits() + int64_t{y} * picture.GetPitch();
        for (int x = 0; x < kW; ++x) {
            const int cx = x % 240 - 120, cy = y % 216 - 108;
            const double r = std::sqrt(double(cx * cx + cy * cy));
            const bool ring = std::abs(r - 90) < 1.5 || std::abs(r - 40) < 1.5;
            const bool stroke = std::abs((x + 2 * y) % 480 - 240) < 2 && y % 216 < 60;
            const uint8_t v = ring || stroke ? 15 : 240;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
}

// A camera-like texture: noisy squares of light and dark.
void Photo(CImage& picture) {
    picture.Create(kW, kH, 24);
    std::mt19937 rng(5);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = picture.GetBits() + int64_t{y} * picture.GetPitch();
        for (int i = 0; i < kW * 3; ++i) row[i] = uint8_t(((i / 3) / 40 + y / 30) % 2 ? 200 : 60) + uint8_t(rng() % 16);
    }
}

// Builds of the picture as line art at the width and the zoom in hundredths.
template <void (*Make)(CImage&)>
void LineArtBuild(benchmark::State& state) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    Make(stage.m_imgPicture);
    stage.m_treatment.look = PictureLookLineArt;
    stage.m_treatment.lineArtWidth = static_cast<int32_t>(state.range(0));
    stage.m_fZoom = static_cast<float>(state.range(1)) / 100.0f;
    stage.m_fAngle = 0.1f;
    if (!BuildOverlay(stage, dialogs)) state.SkipWithError("no build");
    for (auto _ : state) {
        BuildOverlay(stage, dialogs);
        benchmark::ClobberMemory();
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "zoom%"});
    for (const int zoom : {50, 100})
        for (const int width : {0, 1, 2, 3}) b->Args({width, zoom});
}

BENCHMARK(LineArtBuild<Drawing>)
    ->Name("LineArtBuild/drawing")
    ->Apply(Sizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LineArtBuild<Photo>)->Name("LineArtBuild/photo")->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The centre lines made once for a picture, next to the one-pixel edges.
template <void (*Make)(CImage&), bool Centres>
void LineArtLook(benchmark::State& state) {
    CImage picture, look;
    Make(picture);
    for (auto _ : state) {
        if (Centres) {
            MakeLineArtCentres(picture, look);
        } else {
            MakePictureLook(picture, PictureLookLineArt, 0, look);
        }
        benchmark::DoNotOptimize(look.GetBits());
    }
}
BENCHMARK(LineArtLook<Drawing, false>)->Name("LineArtLook/drawing/edges")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LineArtLook<Drawing, true>)
    ->Name("LineArtLook/drawing/centres")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LineArtLook<Photo, false>)->Name("LineArtLook/photo/edges")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LineArtLook<Photo, true>)->Name("LineArtLook/photo/centres")->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of a drawn build of the photo at zoom 1, 2 view pixels wide, on
// the 2202-pixel canvas: tracing the centre lines (once for each picture),
// placing them (every build) and drawing them (every build).
template <int Step>
void LineArtStep(benchmark::State& state) {
    CImage picture, centres, overlay;
    Photo(picture);
    MakeLineArtCentres(picture, centres);
    OverlayShape shape;
    shape.treatment.look = PictureLookLineArt;
    shape.treatment.lineArtWidth = 2;
    shape.angle = 0.1f;
    const OverlayGeometry g = ComputeOverlayGeometry(kW, kH, 1.0f);
    const std::vector<LinePath> paths = TraceCentreLines(centres);
    const std::vector<LineSegment> segments = PlaceOnCanvas(paths, shape, kW, kH, g.w, g.h, g.n);
    overlay.Create(g.n, g.n, 32, CImage::createAlphaChannel);
    state.counters["segments"] = double(segments.size());
    for (auto _ : state) {
        if (Step == 0) benchmark::DoNotOptimize(TraceCentreLines(centres).size());
        if (Step == 1) benchmark::DoNotOptimize(PlaceOnCanvas(paths, shape, kW, kH, g.w, g.h, g.n).size());
        if (Step == 2) DrawLineSegments(segments, 2, InkOf(0), overlay);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LineArtStep<0>)->Name("LineArtStep/trace")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LineArtStep<1>)->Name("LineArtStep/place")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LineArtStep<2>)->Name("LineArtStep/draw")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
