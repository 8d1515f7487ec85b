// One whole paint composite at 1920x1080: the program, the plain loops, and
// QPainter doing the same work on QImages.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>

#include "ReferenceLoops.h"
#include "support/ScriptedDialogs.h"
#include "common/Dialogs.h"
#include "overlay/BuildOverlay.h"
#include "view/Composite.h"

namespace {

void FillTexture(CImage& img, uint32_t seed) {
    std::mt19937 rng(seed);
    const int bytes = img.GetBPP() / 8;
    for (int y = 0; y < img.GetHeight(); ++y) {
        uint8_t* row = ref::Px(img, 0, y);
        for (int i = 0; i < img.GetWidth() * bytes; ++i) row[i] = uint8_t(rng() >> 24);
    }
}

// Back buffer 1920x1080, camera 1280x720, an 800x800 overlay at (300, 200)
// built from a picture with dark areas, handles on, opacity 50.
struct CompositeScene {
    OverlayStage stage;
    CompositeScene() {
        stage.m_imgBack.Create(1920, 1080, 24);
        stage.m_imgCamera.Create(1280, 720, 24);
        FillTexture(stage.m_imgCamera, 1);
        stage.m_imgPicture.Create(565, 565, 24);  // rotated by 0 in an 800 square
        FillTexture(stage.m_imgPicture, 2);
        for (int y = 0; y < 565; y += 2) std::memset(ref::Px(stage.m_imgPicture, 0, y), 0, 565 * 3);
        ScriptedDialogs dialogs;
        BuildOverlay(stage, dialogs);
        stage.m_nOverlayX = 300;
        stage.m_nOverlayY = 200;
        stage.m_bHandles = true;
        stage.m_byAlpha = 50;
    }
};

bool SameBack(CompositeScene& a, CompositeScene& b) {
    const CImage& x = a.stage.m_imgBack;
    return std::memcmp(x.GetStorage(), b.stage.m_imgBack.GetStorage(), size_t(x.GetStorageSize())) == 0;
}

void Composite_program(benchmark::State& state) {
    CompositeScene scene, check;
    PaintComposite(scene.stage);
    ref::Composite(check.stage);
    if (!SameBack(scene, check)) state.SkipWithError("program and reference differ");
    for (auto _ : state) {
        PaintComposite(scene.stage);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Composite_program)->Name("Composite/program")->Unit(benchmark::kMillisecond)->UseRealTime();

void Composite_reference(benchmark::State& state) {
    CompositeScene scene;
    for (auto _ : state) {
        ref::Composite(scene.stage);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Composite_reference)->Name("Composite/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work as a Qt program would do it: fill, a scaled drawImage without
// smoothing, and a premultiplied overlay drawn with an opacity.
void Composite_qpainter(benchmark::State& state) {
    CompositeScene scene;
    const CImage& cam = scene.stage.m_imgCamera;
    // Same pixel formats as the program: 24-bit camera frame and back buffer.
    QImage camera =
        QImage(cam.GetStorage(), cam.GetWidth(), cam.GetHeight(), cam.Stride(), QImage::Format_BGR888).mirrored();
    const CImage& ov = scene.stage.m_imgOverlay;
    QImage overlay = QImage(ov.GetStorage(), ov.GetWidth(), ov.GetHeight(), ov.Stride(), QImage::Format_ARGB32)
                         .mirrored()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage back(1920, 1080, QImage::Format_BGR888);
    for (auto _ : state) {
        QImage work = overlay.copy();
        {
            QPainter handles(&work);
            handles.setCompositionMode(QPainter::CompositionMode_Source);
            RECT rects[kHandleCount];
            GetHandleRects(scene.stage, rects);
            for (const RECT& r : rects) {
                handles.fillRect(r.left, r.top, r.right - r.left, 1, QColor(255, 255, 255, 0));
                handles.fillRect(r.left, r.bottom - 1, r.right - r.left, 1, QColor(255, 255, 255, 0));
                handles.fillRect(r.left, r.top, 1, r.bottom - r.top, QColor(255, 255, 255, 0));
                handles.fillRect(r.right - 1, r.top, 1, r.bottom - r.top, QColor(255, 255, 255, 0));
            }
        }
        QPainter p(&back);
        p.fillRect(back.rect(), Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(0, 0, 1920, 1080), camera);
        p.setOpacity(50 / 255.0);
        p.drawImage(300, 200, work);
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Composite_qpainter)->Name("Composite/qpainter")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Showing a finished 1920x1080 back buffer in a 32-bit window surface: the
// program lays it out as 32-bit pixels and blits; the peer lets QPainter flip
// and convert the bottom-up 24-bit buffer while drawing.
void Present_program(benchmark::State& state) {
    CImage back;
    back.Create(1920, 1080, 24);
    QImage present(1920, 1080, QImage::Format_RGB32), window(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        CopyToXrgb32(back, present.bits(), present.bytesPerLine());
        QPainter p(&window);
        p.drawImage(QPointF(0, 0), present);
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
