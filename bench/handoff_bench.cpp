// The frame hand-off per 1920x1080 frame: the program's BufferCB (copy into the
// grab image, claim, copy into m_imgCamera, release) against two plain memcpy
// calls of the same bytes, the least any hand-off through a grab image can do.
// Run with --benchmark_repetitions=N to compare medians.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "capture/GrabImage.h"
#include "capture/OrientedRows.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void HandOff_program(benchmark::State& state) {
    OverlayStage stage;
    CreateGrabImage(stage, kW, -kH);
    stage.m_imgCamera.Create(kW, -kH, 24);
    stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
    stage.m_grabCB.m_pStage = &stage;
    std::vector<uint8_t> frame(static_cast<size_t>(stage.m_grabInfo.biSizeImage), 0x5a);
    for (auto _ : state) {
        stage.m_grabCB.BufferCB(0.0, frame.data(), frame.size());
        benchmark::DoNotOptimize(stage.m_imgCamera.GetStorage());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(frame.size()));
}
BENCHMARK(HandOff_program)->Name("HandOff/program")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the picture mirrored as it is copied (the view's mirror toggle).
void HandOff_mirrored(benchmark::State& state) {
    OverlayStage stage;
    CreateGrabImage(stage, kW, -kH);
    stage.m_imgCamera.Create(kW, -kH, 24);
    stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
    stage.m_grabCB.m_pStage = &stage;
    stage.m_grabCB.m_nOrientation = FrameMirrored;
    std::vector<uint8_t> frame(static_cast<size_t>(stage.m_grabInfo.biSizeImage), 0x5a);
    for (auto _ : state) {
        stage.m_grabCB.BufferCB(0.0, frame.data(), frame.size());
        benchmark::DoNotOptimize(stage.m_imgCamera.GetStorage());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(frame.size()));
}
BENCHMARK(HandOff_mirrored)->Name("HandOff/mirrored")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_memcpy2(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(CImage::StrideFor(24, kW)) * kH;
    std::vector<uint8_t> frame(bytes, 0x5a), grab(bytes), camera(bytes);
    for (auto _ : state) {
        std::memcpy(grab.data(), frame.data(), bytes);
        std::memcpy(camera.data(), grab.data(), bytes);
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * int64_t(bytes));
}
BENCHMARK(HandOff_memcpy2)->Name("HandOff/memcpy2")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
