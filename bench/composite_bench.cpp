// One whole paint composite at 1920x1080 with an 800x800 overlay, from a
// 720p, a 1080p and a 4K camera frame: the program, the plain loops, and
// QPainter doing the same work on its fast path (Format_RGB32 frame and
// buffer, premultiplied overlay). Then getting the finished picture into an
// image the window draws.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>

#include "BenchInputs.h"
#include "IsaArgs.h"
#include "PlainLoops.h"
#include "support/ScriptedDialogs.h"
#include "overlay/BuildOverlay.h"
#include "view/Composite.h"

namespace {

// The view's back buffer 1920x1080 in its window layout, a 1280x720 camera
// frame stretched over it (or a 1920x1080 one shown at its size), an 800x800
// overlay square built from a 565x565 picture with dark stripes, at
// (300, 200), handles on, opacity 50.
struct CompositeScene {
    OverlayStage stage;
    explicit CompositeScene(int camW = 1280, int camH = 720) {
        ResizeView(stage, 1920, 1080);
        stage.m_frames.Create(camW, -camH);
        FillTexture(*stage.m_frames.BeginFrame(), 1);
        stage.m_frames.PublishFrame(0);
        stage.m_imgPicture.Create(565, 565, 24);
        FillTexture(stage.m_imgPicture, 2);
        for (int y = 0; y < 565; y += 2) {
            std::memset(stage.m_imgPicture.GetBits() + int64_t{y} * stage.m_imgPicture.GetPitch(), 0, 565 * 3);
        }
        ScriptedDialogs dialogs;
        BuildOverlay(stage, dialogs);
        stage.m_nOverlayX = 300;
        stage.m_nOverlayY = 200;
        stage.m_bHandles = true;
        stage.m_byAlpha = 50;
    }
};

bool SameBack(const CImage& a, const CImage& b) {
    return std::memcmp(a.GetStorage(), b.GetStorage(), size_t(a.GetStorageSize())) == 0;
}

void RunProgram(benchmark::State& state, int camW, int camH) {
    CompositeScene scene(camW, camH), check(camW, camH);
    PaintComposite(scene.stage, nullptr);
    plain::Composite(check.stage);
    if (!SameBack(scene.stage.m_imgBack, check.stage.m_imgBack)) state.SkipWithError("program and plain differ");
    for (auto _ : state) {
        PaintComposite(scene.stage, nullptr);
        benchmark::ClobberMemory();
    }
}

// The program with one set's kernels.
void RunSet(benchmark::State& state, int camW, int camH) {
    Isa isa;
    if (!SetOf(state, isa)) return;
    const ImageKernels& kernels = KernelsFor<ImageKernels>(isa);
    CompositeScene scene(camW, camH), check(camW, camH);
    PaintComposite(scene.stage, nullptr, nullptr, kernels);
    plain::Composite(check.stage);
    if (!SameBack(scene.stage.m_imgBack, check.stage.m_imgBack)) state.SkipWithError("program and plain differ");
    for (auto _ : state) {
        PaintComposite(scene.stage, nullptr, nullptr, kernels);
        benchmark::ClobberMemory();
    }
}

void RunPlain(benchmark::State& state, int camW, int camH) {
    CompositeScene scene(camW, camH);
    for (auto _ : state) {
        plain::Composite(scene.stage);
        benchmark::ClobberMemory();
    }
}

// What a Qt program does for the same picture: the frame drawn scaled without
// smoothing, the premultiplied overlay drawn with the opacity, the handle
// frames added at the same opacity (Plus composition: destination + SCA).
void RunQPainter(benchmark::State& state, int camW, int camH) {
    CompositeScene scene(camW, camH);
    const CImage& cam = scene.stage.m_frames.Current();
    const QImage camera = QImage(cam.GetBits(), cam.GetWidth(), cam.GetHeight(), cam.GetPitch(), QImage::Format_BGR888)
                              .convertToFormat(QImage::Format_RGB32);
    const CImage& ov = scene.stage.m_imgOverlay;
    const QImage overlay = QImage(ov.GetStorage(), ov.GetWidth(), ov.GetHeight(), ov.Stride(), QImage::Format_ARGB32)
                               .mirrored()
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage back(1920, 1080, QImage::Format_RGB32);
    RECT rects[kHandleCount];
    GetHandleRects(scene.stage, rects);
    const QColor white(255, 255, 255);
    for (auto _ : state) {
        QPainter p(&back);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(0, 0, 1920, 1080), camera);
        p.setOpacity(50 / 255.0);
        p.drawImage(300, 200, overlay);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        for (const RECT& r : rects) {
            const int x = 300 + r.left, y = 200 + r.top, w = r.right - r.left, h = r.bottom - r.top;
            p.fillRect(x, y, w, 1, white);
            p.fillRect(x, y + h - 1, w, 1, white);
            p.fillRect(x, y + 1, 1, h - 2, white);
            p.fillRect(x + w - 1, y + 1, 1, h - 2, white);
        }
        p.end();
        benchmark::ClobberMemory();
    }
}

// The same with the grid over the picture (a quarter of its side apart), which
// the builder draws into the overlay.
void RunProgramWithGrid(benchmark::State& state) {
    CompositeScene scene;
    scene.stage.m_treatment.grid = true;
    ScriptedDialogs dialogs;
    BuildOverlay(scene.stage, dialogs);
    for (auto _ : state) {
        PaintComposite(scene.stage, nullptr);
        benchmark::ClobberMemory();
    }
}

void Composite_program(benchmark::State& s) { RunProgram(s, 1280, 720); }
void Composite_plain(benchmark::State& s) { RunPlain(s, 1280, 720); }
void Composite_qpainter(benchmark::State& s) { RunQPainter(s, 1280, 720); }
void CompositeSameSize_program(benchmark::State& s) { RunProgram(s, 1920, 1080); }
void CompositeSameSize_plain(benchmark::State& s) { RunPlain(s, 1920, 1080); }
void CompositeSameSize_qpainter(benchmark::State& s) { RunQPainter(s, 1920, 1080); }

// A 4K camera (3840x2160) shown on a 1080p screen: every second pixel of
// every second row is read.
void Composite4K_program(benchmark::State& s) { RunProgram(s, 3840, 2160); }
void Composite4K_plain(benchmark::State& s) { RunPlain(s, 3840, 2160); }
void Composite4K_qpainter(benchmark::State& s) { RunQPainter(s, 3840, 2160); }
void Composite_set(benchmark::State& s) { RunSet(s, 1280, 720); }
void CompositeSameSize_set(benchmark::State& s) { RunSet(s, 1920, 1080); }
void Composite4K_set(benchmark::State& s) { RunSet(s, 3840, 2160); }
BENCHMARK(Composite_set)->Name("Composite/set")->Apply(EverySet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompositeSameSize_set)
    ->Name("CompositeSameSize/set")
    ->Apply(EverySet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Composite4K_set)->Name("Composite4K/set")->Apply(EverySet)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(Composite_program)->Name("Composite/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RunProgramWithGrid)->Name("CompositeGrid/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Composite_plain)->Name("Composite/plain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Composite_qpainter)->Name("Composite/qpainter")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompositeSameSize_program)->Name("CompositeSameSize/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompositeSameSize_plain)->Name("CompositeSameSize/plain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompositeSameSize_qpainter)->Name("CompositeSameSize/qpainter")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(Composite4K_program)->Name("Composite4K/program")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Composite4K_plain)->Name("Composite4K/plain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Composite4K_qpainter)->Name("Composite4K/qpainter")->Unit(benchmark::kMillisecond)->UseRealTime();

// Getting a finished 1920x1080 picture into the window's 32-bit surface. The
// program's back buffer already has the surface's layout: wrapped as it is, it
// is drawn with a plain copy. The peer is the usual Qt way for a picture kept
// as a 24-bit bottom-up bitmap: QPainter flips and converts while drawing.
void Present_program(benchmark::State& state) {
    OverlayStage stage;
    ResizeView(stage, 1920, 1080);
    CImage& back = stage.m_imgBack;
    QImage window(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        const QImage picture(back.GetBits(), back.GetWidth(), back.GetHeight(), back.GetPitch(), QImage::Format_RGB32);
        QPainter p(&window);
        p.drawImage(QPointF(0, 0), picture);
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Present_program)->Name("Present/program")->Unit(benchmark::kMillisecond)->UseRealTime();

void Present_qpainter(benchmark::State& state) {
    CImage back;
    back.Create(1920, 1080, 24);
    QImage window(1920, 1080, QImage::Format_RGB32);
    const QImage frame(back.GetStorage(), 1920, 1080, back.Stride(), QImage::Format_BGR888);
    for (auto _ : state) {
        QPainter p(&window);
        p.translate(0, 1080);
        p.scale(1, -1);
        p.drawImage(QPointF(0, 0), frame);
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Present_qpainter)->Name("Present/qpainter")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
