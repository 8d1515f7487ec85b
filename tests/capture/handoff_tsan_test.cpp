// The frame hand-off on a capture thread and the painter on this thread, many
// frames at once. Built with -fsanitize=thread by the test command. The view is
// kept below the size at which the stretch opens an OpenMP team (libgomp is not
// instrumented, and the test also runs with OMP_NUM_THREADS=1), so only the
// program's own threads meet here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture/GrabImage.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "tracking/TrackingWorker.h"
#include "view/Composite.h"

namespace {

// Frames of `bpp` bits a pixel (0: 4:2:0 planes, converted in the hand-off)
// handed off while the view paints into a back buffer of the given layout; with `tracking`, while an invisible overlay
// (opacity 0, so the check for torn frames still holds) is tracked on the
// worker's thread, as the view does it.
void RunHandOffAgainstPainter(int bpp, BackLayout layout, bool tracking = false) {
    constexpr int kW = 320, kH = 240, kFrames = 4000;
    OverlayStage stage;
    ASSERT_TRUE(CreateGrabImage(stage, kW, -kH, bpp == 0 ? 32 : bpp));
    ASSERT_TRUE(stage.m_imgCamera.Create(kW, -kH, 24));
    ResizeView(stage, 160, 120, layout);  // 19200 pixels: the stretch stays on this thread
    std::atomic<int> repaints{0};
    stage.m_grabCB.m_ppGrabBits = &stage.m_pGrabBits;
    stage.m_grabCB.m_pStage = &stage;
    stage.m_grabCB.m_requestRepaint = [&repaints] { repaints.fetch_add(1, std::memory_order_relaxed); };
    std::atomic<int> searchRepaints{0};
    TrackingWorker worker([&searchRepaints] { searchRepaints.fetch_add(1, std::memory_order_relaxed); });
    if (tracking) {
        ASSERT_TRUE(stage.m_imgOverlay.Create(60, 60, 32, CImage::createAlphaChannel));
        ASSERT_TRUE(stage.m_imgOverlayWork.Create(60, 60, 32, CImage::createAlphaChannel));
        stage.m_byAlpha = 0;
        stage.m_nOverlayX = 50;
        stage.m_nOverlayY = 30;
        ScriptedDialogs dialogs;
        CaptureTemplate(stage, dialogs);
        ASSERT_FALSE(stage.m_imgTemplate.IsNull());
        stage.m_nTracking = TrackingOn;
    }

    std::atomic<bool> painting{false}, done{false};
    std::thread capture([&] {
        while (!painting.load()) std::this_thread::yield();
        // Every frame is one byte value throughout, so a torn copy shows two values.
        // Planes: grey of that value (full-range luma, neutral chroma).
        std::vector<uint8_t> frame(static_cast<size_t>(stage.m_grabInfo.biSizeImage));
        std::vector<uint8_t> chroma(size_t{kW / 2} * (kH / 2), 128);
        const YuvPlanes planes{frame.data(), chroma.data(), chroma.data(), kW, kW / 2, kW / 2, kW, kH};
        const YuvMatrix jpeg = MakeYuvMatrix(0.299, 0.114, true);
        for (int i = 1; i <= kFrames; ++i) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(i % 251 + 1));
            if (bpp == 0) {
                HandOffYuvFrame(stage.m_grabCB, planes, jpeg);
            } else {
                stage.m_grabCB.BufferCB(0.0, frame.data(), frame.size());
            }
        }
        done = true;
    });

    int paints = 0, torn = 0;
    while (paints == 0 || !done.load()) {
        if (tracking) {
            worker.Apply(stage);
            PaintComposite(stage, nullptr, &worker);
        } else {
            PaintComposite(stage, nullptr);
        }
        painting = true;
        ++paints;
        const uint8_t first = *Px(stage.m_imgBack, 0, 0);
        for (int y = 0; y < stage.m_imgBack.GetHeight(); y += 7) {
            for (int x = 0; x < stage.m_imgBack.GetWidth(); x += 5) {
                if (*Px(stage.m_imgBack, x, y) != first) ++torn;
            }
        }
        // The view paints when asked, not back to back: leave frames a free flag.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    capture.join();
    worker.WaitIdle();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(paints, 0);
    EXPECT_GT(repaints.load(), 0);
    EXPECT_LE(repaints.load(), kFrames);
    EXPECT_EQ(stage.m_nFrameExchange.load(), FrameExchangeFree);
}

TEST(HandOffThreads, PainterNeverSeesAHalfCopiedFrame) { RunHandOffAgainstPainter(24, BackLayout::Bitmap24); }

// The program's own path: 32-bit frames, one converting copy, and the view's
// back buffer in the window's layout.
TEST(HandOffThreads, PainterNeverSeesAHalfCopiedFrameOf32BitPixels) {
    RunHandOffAgainstPainter(32, BackLayout::Window32);
}

// Motion-JPEG frames: 4:2:0 planes converted in the hand-off's copy.
TEST(HandOffThreads, PainterNeverSeesAHalfConvertedFrameOfPlanes) { RunHandOffAgainstPainter(0, BackLayout::Window32); }

// The tracking worker's copy of the frame under the exchange, its search on its
// own thread and the place picked up by the painter.
TEST(HandOffThreads, TrackingWorkerSharesNothingUnguardedWithTheCaptureOrThePainter) {
    RunHandOffAgainstPainter(32, BackLayout::Window32, true);
}

}  // namespace
