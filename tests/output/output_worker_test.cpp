// The clean output's composing thread: frames handed on with their times,
// the newest winning over one still waiting, what each output counts as
// dropped, and outputs leaving while a frame is under way. The waits are
// bounded only so that a worker that never hands a frame on fails, not hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "output/OutputWorker.h"
#include "overlay/BuildOverlay.h"
#include "support/FrameTestUtil.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"

namespace {

constexpr auto kGiveUp = std::chrono::seconds(30);

// An output whose pacing takes every frame (or every one whose clock is a
// multiple of `every`), stamps it with ten times its clock and keeps each
// picture pushed. Held, its next push waits until the test lets it go.
class FakeSink : public IOutputSink {
public:
    explicit FakeSink(int64_t every = 1) : m_every(every) {}

    bool Wants(int64_t clockNs) const override { return clockNs % m_every == 0; }
    std::optional<int64_t> Take(int64_t clockNs) override {
        if (!Wants(clockNs)) return std::nullopt;
        ++taken;
        return clockNs * 10;
    }
    void Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) override {
        std::unique_lock lock(m_mutex);
        if (m_hold) {
            m_inPush = true;
            m_wake.notify_all();
            EXPECT_TRUE(m_wake.wait_for(lock, kGiveUp, [&] { return !m_hold; })) << "never let go";
            m_inPush = false;
        }
        pushed.push_back({picture, stampNs});
    }
    void CountDropped() override { ++dropped; }

    void Hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    // Waits until a held push has begun.
    void AwaitHeldPush() {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_wake.wait_for(lock, kGiveUp, [&] { return m_inPush; })) << "never pushed";
    }
    void LetGo() {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_wake.notify_all();
    }
    std::vector<int64_t> Stamps() {
        std::lock_guard lock(m_mutex);
        std::vector<int64_t> stamps;
        for (const auto& p : pushed) stamps.push_back(p.stampNs);
        return stamps;
    }

    struct Pushed {
        std::shared_ptr<const CImage> picture;
        int64_t stampNs;
    };
    std::vector<Pushed> pushed;  // under m_mutex while the worker runs
    int taken = 0;               // the user-interface thread's
    std::atomic<int> dropped{0};

private:
    const int64_t m_every;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_hold = false, m_inPush = false;
};

// A small camera frame in a view of twice its size with an overlay, so that
// the camera's size scales the overlay.
struct Scene {
    OverlayStage stage;
    Scene() {
        EXPECT_TRUE(stage.m_frames.Create(48, -32));
        NewFrame(1);
        ResizeView(stage, 96, 64);
        EXPECT_TRUE(stage.m_imgPicture.Create(30, 20, 24));
        FillRandom(stage.m_imgPicture, 2);
        ScriptedDialogs dialogs;
        EXPECT_TRUE(BuildOverlay(stage, dialogs));
        stage.m_nOverlayX = 10;
        stage.m_nOverlayY = 6;
    }
    void NewFrame(uint32_t seed) {
        PublishFrame(stage.m_frames, [seed](CImage& f) { FillRandom(f, seed); });
    }
    // A new frame offered at `clock`; the clean output it should give.
    bool Offer(OutputWorker& worker, int64_t clock, CImage* want = nullptr) {
        NewFrame(static_cast<uint32_t>(clock) + 10);
        if (want != nullptr) {
            EXPECT_TRUE(ComposeCleanOutput(stage, worker.Size(), *want));
        }
        return worker.Offer(stage, clock);
    }
};

// Each output gets the clean output of the frames it took, at its own
// times, and keeps them unchanged while later frames come: a picture an
// output holds is never written again.
TEST(OutputWorker, HandsOnEachFrameItsOutputsTake) {
    for (const OutputSize size : {OutputSize::Camera, OutputSize::View}) {
        SCOPED_TRACE(static_cast<int>(size));
        Scene scene;
        FakeSink all, even(2);
        OutputWorker worker;
        worker.SetSize(size);
        worker.Add(&all);
        worker.Add(&even);
        worker.Add(&all);  // once only
        std::vector<CImage> want(6);
        for (int64_t clock = 1; clock <= 6; ++clock) {
            ASSERT_TRUE(scene.Offer(worker, clock, &want[clock - 1]));
            worker.WaitIdle();
        }
        EXPECT_EQ(all.Stamps(), (std::vector<int64_t>{10, 20, 30, 40, 50, 60}));
        EXPECT_EQ(even.Stamps(), (std::vector<int64_t>{20, 40, 60}));
        for (size_t i = 0; i < all.pushed.size(); ++i) {
            EXPECT_TRUE(SamePixels(*all.pushed[i].picture, want[i])) << i;
        }
        EXPECT_EQ(even.pushed[0].picture, all.pushed[1].picture) << "one picture for both";
        EXPECT_EQ(all.dropped + even.dropped, 0);
    }
}

TEST(OutputWorker, AFrameNoOutputWantsIsNotTaken) {
    Scene scene;
    FakeSink even(2);
    OutputWorker worker;
    EXPECT_TRUE(worker.Empty());
    EXPECT_FALSE(scene.Offer(worker, 2)) << "no output";
    worker.Add(&even);
    EXPECT_FALSE(scene.Offer(worker, 3));
    EXPECT_EQ(even.taken, 0);
    scene.stage.m_frames.Destroy();
    EXPECT_FALSE(worker.Offer(scene.stage, 4)) << "no camera frame";
    EXPECT_EQ(even.taken, 0) << "taken only with a frame to give";
}

// A frame is offered once, however often the view paints it; frozen, each
// paint is a frame at the paint's time.
TEST(OutputWorker, EachCameraFrameOnceExceptWhileFrozen) {
    Scene scene;
    FakeSink all;
    OutputWorker worker;
    worker.Add(&all);
    ASSERT_TRUE(scene.Offer(worker, 1));
    EXPECT_FALSE(worker.Offer(scene.stage, 2)) << "the same frame";
    scene.stage.m_frames.SetFrozen(true);
    EXPECT_TRUE(worker.Offer(scene.stage, 3));
    EXPECT_TRUE(worker.Offer(scene.stage, 4));
    worker.WaitIdle();
    EXPECT_EQ(all.taken, 3);
    EXPECT_EQ(all.Stamps().back(), 40);
}

// While a frame is under way, only the newest of those offered waits; each
// one it replaces counts as dropped by each output that took it.
TEST(OutputWorker, TheNewestFrameWinsAndTheReplacedAreCounted) {
    Scene scene;
    FakeSink all, even(2);
    OutputWorker worker;
    worker.Add(&all);
    worker.Add(&even);
    all.Hold();
    ASSERT_TRUE(scene.Offer(worker, 1));
    all.AwaitHeldPush();
    for (int64_t clock = 2; clock <= 5; ++clock) ASSERT_TRUE(scene.Offer(worker, clock));
    EXPECT_EQ(all.dropped, 3);   // 2, 3 and 4
    EXPECT_EQ(even.dropped, 2);  // 2 and 4
    CImage want;
    ASSERT_TRUE(scene.Offer(worker, 6, &want));
    EXPECT_EQ(all.dropped, 4);
    EXPECT_EQ(even.dropped, 2) << "5 was not even's";
    all.LetGo();
    worker.WaitIdle();
    EXPECT_EQ(all.Stamps(), (std::vector<int64_t>{10, 60}));
    EXPECT_EQ(even.Stamps(), (std::vector<int64_t>{60}));
    EXPECT_TRUE(SamePixels(*all.pushed[1].picture, want));
    EXPECT_EQ(all.taken, int(all.pushed.size()) + all.dropped);
}

// An output removed while a frame is under way to it is left only once that
// frame is done with it.
TEST(OutputWorker, RemoveWaitsForAFrameUnderWayToIt) {
    Scene scene;
    FakeSink held;
    OutputWorker worker;
    worker.Add(&held);
    held.Hold();
    ASSERT_TRUE(scene.Offer(worker, 1));
    held.AwaitHeldPush();
    std::future<void> removed = std::async(std::launch::async, [&] { worker.Remove(&held); });
    // A Remove that does not wait comes back before the push is let go.
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held.LetGo();
    removed.get();
    EXPECT_EQ(held.Stamps(), (std::vector<int64_t>{10})) << "the push was done before Remove came back";
    EXPECT_TRUE(worker.Empty());
}

// An output removed while a frame for it waits: the frame is dropped for it
// alone, and a frame under way to others does not hold the removal up.
TEST(OutputWorker, RemoveDropsAWaitingFrameForThatOutputAlone) {
    Scene scene;
    FakeSink held, even(2);
    OutputWorker worker;
    worker.Add(&held);
    worker.Add(&even);
    held.Hold();
    ASSERT_TRUE(scene.Offer(worker, 1));  // held's alone
    held.AwaitHeldPush();
    ASSERT_TRUE(scene.Offer(worker, 2));  // both; waits
    worker.Remove(&even);
    EXPECT_EQ(even.dropped, 1);
    EXPECT_TRUE(scene.Offer(worker, 4));
    EXPECT_EQ(even.taken, 1) << "gone";
    held.LetGo();
    worker.WaitIdle();
    EXPECT_EQ(held.Stamps(), (std::vector<int64_t>{10, 40}));
    EXPECT_EQ(held.dropped, 1);  // 2
    EXPECT_TRUE(even.Stamps().empty());
}

// The worker going finishes the frame under way; one still waiting goes.
TEST(OutputWorker, GoingFinishesTheFrameUnderWay) {
    Scene scene;
    FakeSink held;
    auto worker = std::make_unique<OutputWorker>();
    worker->Add(&held);
    held.Hold();
    ASSERT_TRUE(scene.Offer(*worker, 1));
    held.AwaitHeldPush();
    ASSERT_TRUE(scene.Offer(*worker, 2));
    std::future<void> gone = std::async(std::launch::async, [&] { worker.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    held.LetGo();
    gone.get();
    const std::vector<int64_t> stamps = held.Stamps();
    ASSERT_FALSE(stamps.empty()) << "the push was done before the worker went";
    EXPECT_EQ(stamps[0], 10);
}

}  // namespace
