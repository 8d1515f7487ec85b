// The frame hand-off per 1920x1080 frame as the pipeline delivers it (32-bit
// blue, green, red, unused): the program's BufferCB (claim, one copy that drops
// the fourth byte, release) against the plain loop doing the same copy, and a
// memcpy of the 24-bit result's bytes, the least any hand-off can do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "capture/GrabImage.h"
#include "capture/OrientedRows.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// The program's hand-off, with the picture turned as `orientation` says (the
// view's mirror and flip toggles) or as delivered.
void RunHandOff(benchmark::State& state, uint32_t orientation) {
    OverlayStage stage;
    CreateGrabImage(stage, kW, -kH, 32);
    stage.m_imgCamera.Create(kW, -kH, 24);
    stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
    stage.m_grabCB.m_pStage = &stage;
    stage.m_grabCB.m_nOrientation = orientation;
    std::vector<uint8_t> frame(static_cast<size_t>(stage.m_grabInfo.biSizeImage), 0x5a);
    for (auto _ : state) {
        stage.m_grabCB.BufferCB(0.0, frame.data(), frame.size());
        benchmark::DoNotOptimize(stage.m_imgCamera.GetStorage());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void HandOff_program(benchmark::State& state) { RunHandOff(state, FrameAsDelivered); }
BENCHMARK(HandOff_program)->Name("HandOff/program")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_mirrored(benchmark::State& state) { RunHandOff(state, FrameMirrored); }
BENCHMARK(HandOff_mirrored)->Name("HandOff/mirrored")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_plain(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t{kW} * 4 * kH, 0x5a), camera(size_t{kW} * 3 * kH);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            const uint8_t* s = frame.data() + size_t(y) * kW * 4;
            uint8_t* d = camera.data() + size_t(y) * kW * 3;
            for (int x = 0; x < kW; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(HandOff_plain)->Name("HandOff/plain")->Unit(benchmark::kMicrosecond)->UseRealTime();

void HandOff_memcpy(benchmark::State& state) {
    const size_t bytes = size_t{kW} * 3 * kH;
    std::vector<uint8_t> frame(bytes, 0x5a), camera(bytes);
    for (auto _ : state) {
        std::memcpy(camera.data(), frame.data(), bytes);
        benchmark::DoNotOptimize(camera.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(HandOff_memcpy)->Name("HandOff/memcpy")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
