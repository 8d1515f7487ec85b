// The clean output of a 1920x1080 camera frame with an 800x800 overlay: the
// copy the user-interface thread makes of each frame it offers (take), and
// the overlay blended into it on the output's thread (compose); beside them
// the same work as plain loops.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "BenchInputs.h"
#include "PlainLoops.h"
#include "output/CleanOutput.h"
#include "overlay/BuildOverlay.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"

namespace {

// A 1920x1080 camera frame shown at its size in a 1920x1080 view, an 800x800
// overlay built from a 565x565 picture at (300, 200), opacity 50, handles on
// (which the clean output leaves out).
struct CleanScene {
    OverlayStage stage;
    CleanScene() {
        stage.m_frames.Create(1920, -1080);
        FillTexture(*stage.m_frames.BeginFrame(), 1);
        stage.m_frames.PublishFrame(0);
        ResizeView(stage, 1920, 1080);
        stage.m_imgPicture.Create(565, 565, 24);
        FillTexture(stage.m_imgPicture, 2);
        ScriptedDialogs dialogs;
        BuildOverlay(stage, dialogs);
        stage.m_nOverlayX = 300;
        stage.m_nOverlayY = 200;
        stage.m_bHandles = true;
        stage.m_byAlpha = 50;
    }
};

// The frame widened to 32 bits, the fourth byte 0, row by row.
void PlainTake(const CImage& frame, CImage& out) {
    const int w = frame.GetWidth(), h = frame.GetHeight();
    const uint8_t* sBits = frame.GetBits();
    uint8_t* dBits = out.GetBits();
    const int64_t sPitch = frame.GetPitch(), dPitch = out.GetPitch();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = sBits + y * sPitch;
        uint8_t* d = dBits + y * dPitch;
        for (int x = 0; x < w; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
    }
}

bool SameImage(const CImage& a, const CImage& b) {
    return a.GetStorageSize() == b.GetStorageSize() &&
           std::memcmp(a.GetStorage(), b.GetStorage(), size_t(a.GetStorageSize())) == 0;
}

void CleanOutputTake_program(benchmark::State& state) {
    CleanScene scene;
    CleanFrameTaker taker;
    CleanFrameJob job;
    CImage check;
    check.Create(1920, -1080, 32);
    PlainTake(scene.stage.m_frames.Current(), check);
    if (!taker.Take(scene.stage, OutputSize::Camera, 0, job) || !SameImage(*job.camera, check)) {
        state.SkipWithError("program and plain differ");
    }
    for (auto _ : state) {
        job = {};  // the copy back from its holder, taken again
        taker.Take(scene.stage, OutputSize::Camera, 0, job);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CleanOutputTake_program)->Name("CleanOutput/take/program")->Unit(benchmark::kMillisecond)->UseRealTime();

void CleanOutputTake_plain(benchmark::State& state) {
    CleanScene scene;
    CImage out;
    out.Create(1920, -1080, 32);
    for (auto _ : state) {
        PlainTake(scene.stage.m_frames.Current(), out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CleanOutputTake_plain)->Name("CleanOutput/take/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

// Composing blends into the frame's copy: each round blends into the same
// copy again, which costs the same.
void CleanOutputCompose_program(benchmark::State& state) {
    CleanScene scene;
    CleanFrameTaker taker;
    CleanComposer composer;
    CleanFrameJob job;
    taker.Take(scene.stage, OutputSize::Camera, 0, job);
    CImage check;
    check.Create(1920, -1080, 32);
    std::memcpy(check.GetStorage(), job.camera->GetStorage(), size_t(check.GetStorageSize()));
    plain::BlendOverlay(check, 300, 200, scene.stage.m_imgOverlay, 50, nullptr, 0);
    const std::shared_ptr<const CImage> picture = composer.Compose(job);
    if (!picture || !SameImage(*picture, check)) state.SkipWithError("program and plain differ");
    for (auto _ : state) {
        composer.Compose(job);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CleanOutputCompose_program)
    ->Name("CleanOutput/compose/program")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CleanOutputCompose_plain(benchmark::State& state) {
    CleanScene scene;
    CImage out;
    out.Create(1920, -1080, 32);
    PlainTake(scene.stage.m_frames.Current(), out);
    for (auto _ : state) {
        plain::BlendOverlay(out, 300, 200, scene.stage.m_imgOverlay, 50, nullptr, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CleanOutputCompose_plain)->Name("CleanOutput/compose/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
