// The tracking search on the worker's thread: the same places and pictures as
// the search in the paint, and a place dropped when the user changed what it
// was searched for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/MovingScene.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "tracking/TrackingWorker.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

namespace {

std::vector<uint8_t> Bytes(const CImage& img) { return {img.GetStorage(), img.GetStorage() + img.GetStorageSize()}; }

// Frame after frame of moving content, one stage searching in its paints and
// one handing the search to the worker and applying its place before the next
// paint, as the view does: both show the same pictures and put the overlay at
// the same places.
TEST(TrackingWorker, PlacesAndPicturesEqualThoseOfTheSearchInThePaint) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage inPaint, handedOff;
    SetUpTracking(inPaint, scene, dialogs);
    SetUpTracking(handedOff, scene, dialogs);
    TrackingWorker worker;

    for (int frame = 0; frame < 24; ++frame) {
        const auto [dx, dy] = MovingScene::kMoves[frame % 8];
        scene.Move(dx, dy);
        PublishFrame(inPaint.m_frames, [&](CImage& image) { scene.Shoot(image, 100 + frame); });
        PublishFrame(handedOff.m_frames, [&](CImage& image) { scene.Shoot(image, 100 + frame); });

        worker.Apply(handedOff);
        PaintComposite(inPaint, nullptr);
        PaintComposite(handedOff, nullptr, &worker);
        ASSERT_EQ(Bytes(handedOff.m_imgBack), Bytes(inPaint.m_imgBack)) << "frame " << frame;
        worker.WaitIdle();
        ASSERT_TRUE(worker.Apply(handedOff)) << "frame " << frame;
        ASSERT_EQ(handedOff.m_nOverlayX, inPaint.m_nOverlayX) << "frame " << frame;
        ASSERT_EQ(handedOff.m_nOverlayY, inPaint.m_nOverlayY) << "frame " << frame;
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(TrackingWorker, DropsAPlaceWhenTheUserChangedWhatItWasSearchedFor) {
    struct Case {
        std::string name;
        std::function<void(OverlayStage&, ScriptedDialogs&)> change;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"nothing", [](OverlayStage&, ScriptedDialogs&) {}, true},
        {"overlay moved by hand", [](OverlayStage& s, ScriptedDialogs&) { s.m_nOverlayX += 5; }, false},
        {"new template", [](OverlayStage& s, ScriptedDialogs& d) { CaptureTemplate(s, d); }, false},
        {"tracking off", [](OverlayStage& s, ScriptedDialogs&) { s.m_nTracking = TrackingOff; }, false},
        {"tracking paused", [](OverlayStage& s, ScriptedDialogs&) { s.m_nTracking = TrackingPaused; }, false},
        {"view resized", [](OverlayStage& s, ScriptedDialogs&) { ResizeView(s, 1280, 960); }, false},
    };
    for (const Case& c : cases) {
        MovingScene scene;
        ScriptedDialogs dialogs;
        OverlayStage stage;
        SetUpTracking(stage, scene, dialogs);
        TrackingWorker worker;
        EXPECT_FALSE(worker.Apply(stage)) << "no search has run yet";

        scene.Move(7, -3);
        PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 2); });
        ASSERT_TRUE(worker.Start(stage)) << c.name;
        worker.WaitIdle();
        c.change(stage, dialogs);
        const int32_t x = stage.m_nOverlayX, y = stage.m_nOverlayY;
        EXPECT_EQ(worker.Apply(stage), c.moves) << c.name;
        EXPECT_EQ(stage.m_nOverlayX, c.moves ? 147 : x) << c.name;
        EXPECT_EQ(stage.m_nOverlayY, c.moves ? 57 : y) << c.name;
        EXPECT_FALSE(worker.Apply(stage)) << c.name << ": a place is applied once";
    }
}

// The worker holds the frame of its start: a new frame written while it
// searches does not change the place it finds.
TEST(TrackingWorker, SearchesTheFrameOfItsStartAndOnlyWhileTheStepWouldRun) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage stage;
    SetUpTracking(stage, scene, dialogs);
    TrackingWorker worker;

    scene.Move(-5, 6);
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 3); });
    ASSERT_TRUE(worker.Start(stage));
    scene.Move(8, 8);
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 4); });  // as the capture thread would
    worker.WaitIdle();
    ASSERT_TRUE(worker.Apply(stage));
    EXPECT_EQ(stage.m_nOverlayX, 135);
    EXPECT_EQ(stage.m_nOverlayY, 66);

    stage.m_nTracking = TrackingOff;
    EXPECT_FALSE(worker.Start(stage));
    stage.m_nTracking = TrackingOn;
    stage.m_imgTemplate.Destroy();
    EXPECT_FALSE(worker.Start(stage));
}

// A search asks for a repaint only when a paint found it under way: that
// paint's frame still waits for its step. Otherwise the next frame's paint
// picks the place up.
TEST(TrackingWorker, AsksForARepaintOnlyForAStepAPaintCouldNotStart) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage stage;
    SetUpTracking(stage, scene, dialogs);
    std::mutex mutex;
    std::condition_variable changed;
    int repaints = 0;
    bool held = false, released = true;
    TrackingWorker worker([&] {
        std::lock_guard lock(mutex);
        ++repaints;
        changed.notify_all();
    });
    // A step held at its start until the test lets it go: the paint below
    // finds it under way, whatever the machine's speed.
    worker.SetStepStarted([&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto waitFor = [&](auto cond) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), cond);
    };

    ASSERT_TRUE(worker.Start(stage));
    worker.WaitIdle();
    EXPECT_FALSE(worker.StepOwed());
    EXPECT_EQ(repaints, 0);

    // A second paint while the search runs.
    worker.Apply(stage);
    {
        std::lock_guard lock(mutex);
        held = false;
        released = false;
    }
    ASSERT_TRUE(worker.Start(stage));
    ASSERT_TRUE(waitFor([&] { return held; }));
    EXPECT_FALSE(worker.Start(stage)) << "declined while a search runs";
    EXPECT_TRUE(worker.StepOwed());
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitFor([&] { return repaints == 1; }));
    worker.Apply(stage);
    EXPECT_TRUE(worker.Start(stage)) << "the owed step starts";
    EXPECT_FALSE(worker.StepOwed());
    worker.WaitIdle();
}

}  // namespace
