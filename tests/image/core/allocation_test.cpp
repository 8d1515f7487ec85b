// A paint runs once per camera frame and must not touch the heap, nor must the
// tracking search once its buffers have grown; the overlay builder makes only
// its two temporaries and the two result images.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/Dialogs.h"
#include "overlay/BuildOverlay.h"
#include "support/FakeTextPainter.h"
#include "support/ImageTestUtil.h"
#include "view/Composite.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateSearch.h"
#include "tracking/TemplateTracker.h"
#include "support/FrameTestUtil.h"
#include "support/TestState.h"

namespace {
std::atomic<long> g_news{0};
}

// The replacements below pair malloc with free themselves; GCC cannot see that
// once they are inlined into a caller of new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, PaintAllocatesNothingAndTheBuilderCreatesFourImages) {
    TestAllocator allocator;
    OverlayStage stage;
    stage.SetImageAllocator(&allocator);
    ScriptedDialogs dialogs;
    FakeTextPainter painter;
    ASSERT_TRUE(stage.m_frames.Create(320, 240));
    PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 1); });
    ASSERT_TRUE(stage.m_imgPicture.Create(150, 90, 24));
    FillRandom(stage.m_imgPicture, 2);
    ResizeView(stage, 800, 600);

    // Exactly four creations: the fifth would fail.
    allocator.FailCreationAfter(4);
    EXPECT_TRUE(BuildOverlay(stage, dialogs));
    allocator.FailCreationAfter(-1);

    stage.m_bHandles = true;
    PaintComposite(stage, &painter);  // first paint may size per-thread tables
    allocator.FailCreationAfter(0);
    const long before = g_news.load();
    PaintComposite(stage, &painter);
    PaintComposite(stage, &painter);
    EXPECT_EQ(g_news.load(), before);
    CImage probe(&allocator);
    EXPECT_FALSE(probe.Create(1, 1, 24));  // the armed failure is still unspent: the paints created no image
}

TEST(Allocation, TrackingSearchAllocatesNothingOnceItsBuffersHaveGrown) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(stage.m_frames.Create(640, 480));
    PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 3); });
    ResizeView(stage, 640, 480);
    ASSERT_TRUE(stage.m_imgOverlay.Create(300, 300, 32, CImage::createAlphaChannel));
    stage.m_nOverlayX = 150;
    stage.m_nOverlayY = 100;
    CaptureTemplate(stage, dialogs);
    ASSERT_FALSE(stage.m_imgTemplate.IsNull());
    stage.m_nTracking = TrackingOn;
    TrackOverlay(stage);  // the first search grows the buffers

    for (int64_t minWork : {DefaultSearchParallelMinWork(), int64_t{0}}) {  // as configured, then on every thread
        SearchOptions options;
        options.parallelMinWork = minWork;
        const long before = g_news.load();
        for (int step = 0; step < 3; ++step) {
            PublishFrame(stage.m_frames,
                         [&](CImage& image) { FillRandom(image, 10 + step); });  // new frames, new places
            TrackOverlay(stage, options);
        }
        EXPECT_EQ(g_news.load(), before) << minWork;
    }
}

}  // namespace
