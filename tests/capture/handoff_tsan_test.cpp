// The frame hand-off on a capture thread, the painter on this thread and the
// tracking worker, many frames at once. Built with -fsanitize=thread by the test command. The view is
// kept below the size at which the stretch opens an OpenMP team (libgomp is not
// instrumented, and the test also runs with OMP_NUM_THREADS=1), so only the
// program's own threads meet here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/GrabCB.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "tracking/TrackingWorker.h"
#include "view/Composite.h"

namespace {

// Frames of `bpp` bits a pixel (0: 4:2:0 planes, converted in the hand-off)
// handed off while the view paints into its back buffer; with `tracking`,
// while an invisible overlay (opacity 0, so the check for torn frames still
// holds) is tracked on the worker's thread, as the view does it.
void RunHandOffAgainstPainter(int bpp, bool tracking = false) {
    constexpr int kW = 320, kH = 240, kFrames = 4000;
    OverlayStage stage;
    ASSERT_TRUE(ConnectGrabFormat(stage, kW, -kH, bpp == 0 ? 32 : bpp));
    ASSERT_TRUE(stage.m_frames.Create(kW, -kH));
    ResizeView(stage, 160, 120);  // 19200 pixels: the stretch stays on this thread
    std::atomic<int> repaints{0};
    stage.m_grabCB.m_pFrames = &stage.m_frames;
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
        std::vector<uint8_t> frame(size_t{kW} * (bpp == 0 ? 4 : bpp / 8) * kH);
        std::vector<uint8_t> chroma(size_t{kW / 2} * (kH / 2), 128);
        const YuvPlanes planes{frame.data(), chroma.data(), chroma.data(), kW, kW / 2, kW / 2, kW, kH};
        const YuvMatrix jpeg = MakeYuvMatrix(0.299, 0.114, true);
        for (int i = 1; i <= kFrames; ++i) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(i % 251 + 1));
            if (bpp == 0) {
                HandOffYuvFrame(stage.m_grabCB, planes, jpeg);
            } else {
                BufferCB(stage.m_grabCB, frame.data(), frame.size());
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
        // The view paints when asked, not back to back.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    capture.join();
    worker.WaitIdle();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(paints, 0);
    EXPECT_GT(repaints.load(), 0);
    // No frame was left out because the view or the worker was reading.
    EXPECT_EQ(repaints.load(), kFrames);
    EXPECT_EQ(stage.m_frames.NewestSerial(), uint64_t{kFrames});
}

TEST(HandOffThreads, PainterNeverSeesAHalfCopiedFrame) { RunHandOffAgainstPainter(24); }

// The program's own path: 32-bit frames and one converting copy.
TEST(HandOffThreads, PainterNeverSeesAHalfCopiedFrameOf32BitPixels) { RunHandOffAgainstPainter(32); }

// Motion-JPEG frames: 4:2:0 planes converted in the hand-off's copy.
TEST(HandOffThreads, PainterNeverSeesAHalfConvertedFrameOfPlanes) { RunHandOffAgainstPainter(0); }

// The tracking worker's hold of the painted frame, its search on its own
// thread and the place picked up by the painter.
TEST(HandOffThreads, TrackingWorkerSharesNothingUnguardedWithTheCaptureOrThePainter) {
    RunHandOffAgainstPainter(32, true);
}

// The frames alone, with readers that hold them for a long time: the view
// takes the newest, checks it and lends it to a reader on another thread
// (as to the tracking worker), which checks it again after the capture thread
// has written several frames meanwhile. No reader sees a frame change, and
// the capture thread never goes without an image to write. With `failures`,
// every third frame fails, half of them after half the image was written,
// and half the frames may fail so: those are never written over the newest
// unread one, and no reader sees a part of a failed frame.
void RunHeldFrames(bool failures) {
    using Check = CameraFrames::FrameCheck;
    constexpr int kW = 64, kH = 48, kFrames = 20000;
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(kW, -kH));
    auto uniform = [](const CImage& image) {
        const uint8_t v = image.GetStorage()[0];
        for (int y = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth(); ++x) {
                const uint8_t* p = Px(image, x, y);
                if (p[0] != v || p[1] != v || p[2] != v) return false;
            }
        }
        return true;
    };
    std::atomic<bool> done{false};
    std::atomic<int> noImage{0};
    std::atomic<int> tornHeld{0}, checkedHeld{0};
    uint64_t published = 0;  // the capture thread's, read after it joined
    std::thread capture([&] {
        for (int i = 1; i <= kFrames; ++i) {
            // The last frame waits for a few checked holds: on a loaded
            // machine the frames could all pass before the reader lends one.
            for (int k = 0; i == kFrames && checkedHeld.load() < 3 && k < 20000; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const Check check = failures && i % 4 >= 2 ? Check::WhileWriting : Check::BeforeWriting;
            CImage* image = frames.BeginFrame(check);
            if (image == nullptr) {
                if (check == Check::BeforeWriting) noImage.fetch_add(1);
                continue;
            }
            const size_t bytes = static_cast<size_t>(image->GetStorageSize());
            if (failures && i % 3 == 0 && i != kFrames) {
                if (check == Check::WhileWriting) std::memset(image->GetStorage(), 255, bytes / 2);
                frames.AbandonFrame();
                continue;
            }
            std::memset(image->GetStorage(), i % 251, bytes);
            frames.PublishFrame(i);
            ++published;
        }
        done = true;
    });
    std::mutex lent;
    std::condition_variable wake;
    CameraFrames::Hold handed;
    bool stop = false, checking = false;  // the reader holds a frame it is checking
    std::thread worker([&] {
        std::unique_lock lock(lent);
        for (;;) {
            wake.wait(lock, [&] { return stop || handed; });
            if (!handed) return;
            CameraFrames::Hold frame = std::move(handed);
            checking = true;
            lock.unlock();
            const uint8_t before = frame.Image().GetStorage()[0];
            std::this_thread::sleep_for(std::chrono::microseconds(300));  // frames arrive meanwhile
            if (!uniform(frame.Image()) || frame.Image().GetStorage()[0] != before) tornHeld.fetch_add(1);
            checkedHeld.fetch_add(1);
            frame.Reset();
            lock.lock();
            checking = false;
        }
    });
    int torn = 0, reads = 0;
    uint64_t lastSerial = 0;
    bool backwards = false;
    while (!done.load()) {
        const CImage& image = frames.Current();
        if (!uniform(image)) ++torn;
        if (frames.CurrentSerial() < lastSerial) backwards = true;
        lastSerial = frames.CurrentSerial();
        ++reads;
        if (reads % 4 == 0) {
            // As the view lends to the tracking worker: only once it has let
            // go of the frame before.
            const std::lock_guard lock(lent);
            if (!handed && !checking) {
                handed = frames.HoldCurrent();
                wake.notify_one();
            }
        }
    }
    capture.join();
    {
        const std::lock_guard lock(lent);
        stop = true;
        handed.Reset();
    }
    wake.notify_one();
    worker.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(tornHeld.load(), 0);
    EXPECT_GT(checkedHeld.load(), 0);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(noImage.load(), 0);
    EXPECT_EQ(frames.NewestSerial(), published);
    if (!failures) {
        EXPECT_EQ(published, uint64_t{kFrames});
    }
}

TEST(HandOffThreads, HeldFramesAreNeverWrittenAndTheCaptureNeverWaits) { RunHeldFrames(false); }

TEST(HandOffThreads, FailedFramesAmongGoodOnesAreNeverSeen) { RunHeldFrames(true); }

}  // namespace
