// Large overlays built off the user-interface thread, and pictures decoded off
// it: the same pixels as a build at once, the newest request wins, a refusal
// puts the shape back, nothing applied after a discard, only the newest of
// the decodes on a job runner put in place. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/JobRunner.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/PictureFiles.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "support/TestState.h"

namespace {

// A stage with a picture whose overlay at zoom 1 is 2 300 pixels a side
// (5.3 megapixels): large enough for the worker.
struct LargeStage {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    OverlayBuildWorker worker;
    LargeStage() {
        EXPECT_TRUE(stage.m_imgPicture.Create(1840, 1380, 24));
        FillRandom(stage.m_imgPicture, 8);
    }
    // The overlay the stage's present shape gives, built at once elsewhere.
    void Expected(CImage& out) {
        OverlayStage copy;
        ASSERT_TRUE(copy.m_imgPicture.Create(1840, 1380, 24));
        FillRandom(copy.m_imgPicture, 8);
        ApplyShape(copy, ShapeOf(stage));
        ASSERT_TRUE(BuildOverlay(copy, dialogs));
        out.Swap(copy.m_imgOverlay);
    }
    // A build for the stage, told of as the callers do.
    BuildOutcome Build(const OverlayShape& before) {
        const BuildResult result = BuildOrRequest(&worker, stage, before);
        ReportBuild(result, &dialogs, stage.m_pLog);
        return result.outcome;
    }
    // The worker's build put in place, told of as the view does.
    std::optional<BuildOutcome> Applied() {
        const std::optional<BuildResult> result = worker.Apply(stage);
        if (!result) return std::nullopt;
        ReportBuild(*result, &dialogs, stage.m_pLog);
        return result->outcome;
    }
    std::optional<BuildOutcome> Finish() {
        worker.WaitDone();
        return Applied();
    }
};

TEST(BuildWorker, LargeBuildsGoOffThreadAndComeInPlaceWithTheSamePixels) {
    LargeStage f;
    const OverlayShape before = ShapeOf(f.stage);
    f.stage.m_fAngle = 0.4f;
    EXPECT_EQ(f.Build(before), BuildOutcome::Pending);
    EXPECT_TRUE(f.worker.Pending());
    EXPECT_TRUE(f.stage.m_imgOverlay.IsNull());  // nothing shown until it is in place
    ASSERT_EQ(f.Finish(), BuildOutcome::Built);
    EXPECT_FALSE(f.worker.Pending());
    CImage want;
    f.Expected(want);
    EXPECT_TRUE(SamePixels(f.stage.m_imgOverlay, want));
    EXPECT_EQ(f.stage.m_imgOverlayWork.GetWidth(), want.GetWidth());
    EXPECT_EQ(f.stage.m_view.overlayBuilds, 1u);

    // The next one keeps the overlay's centre where it is when it comes.
    f.stage.m_nOverlayX = 100;
    f.stage.m_nOverlayY = 50;
    const int cx = 100 + f.stage.m_imgOverlay.GetWidth() / 2, cy = 50 + f.stage.m_imgOverlay.GetHeight() / 2;
    f.stage.m_fZoom = 1.2f;
    ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    ASSERT_EQ(f.Finish(), BuildOutcome::Built);
    EXPECT_EQ(f.stage.m_nOverlayX + f.stage.m_imgOverlay.GetWidth() / 2, cx);
    EXPECT_EQ(f.stage.m_nOverlayY + f.stage.m_imgOverlay.GetHeight() / 2, cy);

    // Small builds run at once.
    f.stage.m_fZoom = 0.3f;
    EXPECT_EQ(f.Build(before), BuildOutcome::Built);
    EXPECT_FALSE(f.worker.Pending());
}

// Requests made while a build runs: only the newest shape is shown, and any
// build while one is pending waits its turn, small or not.
TEST(BuildWorker, TheNewestRequestWins) {
    LargeStage f;
    const OverlayShape before = ShapeOf(f.stage);
    for (const float angle : {0.1f, 0.2f, 0.3f, 0.4f}) {
        f.stage.m_fAngle = angle;
        ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    }
    f.stage.m_fZoom = 0.3f;  // small, but behind the pending ones
    ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    ASSERT_EQ(f.Finish(), BuildOutcome::Built);
    CImage want;
    f.Expected(want);
    EXPECT_TRUE(SamePixels(f.stage.m_imgOverlay, want));
    EXPECT_EQ(f.Applied(), std::nullopt);  // applied once
}

// A shape the builder refuses: its box shows when the refusal is applied,
// and the stage goes back to the shape of the overlay shown.
TEST(BuildWorker, ARefusedBuildPutsTheShapeBack) {
    LargeStage f;
    ASSERT_TRUE(BuildOverlay(f.stage, f.dialogs));
    const uint64_t shown = f.stage.m_imgOverlay.Generation();
    const OverlayShape before = ShapeOf(f.stage);
    f.stage.m_fZoom = 7.5f;  // a side of 17 250: beyond the overlay's bound
    f.stage.m_fAngle = 1.0f;
    ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    ASSERT_EQ(f.Finish(), BuildOutcome::Failed);
    EXPECT_EQ(f.dialogs.boxes, std::vector<std::string>{"Error: 重ね画像の更新に失敗しました"});
    EXPECT_EQ(f.stage.m_fZoom, 1.0f);
    EXPECT_EQ(f.stage.m_fAngle, 0.0f);
    EXPECT_EQ(f.stage.m_imgOverlay.Generation(), shown);
}

// A build at a zoom with no pixel, waiting behind a pending one: once it is
// applied, its debug line goes to the stage's log, no box shows, and the
// zoom stays where the request left it.
TEST(BuildWorker, AZoomWithNoPixelWritesItsDebugLineWhenApplied) {
    LargeStage f;
    LogCapture log(f.stage);
    const OverlayShape before = ShapeOf(f.stage);
    ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    f.stage.m_fZoom = 1e-4f;
    ASSERT_EQ(f.Build(before), BuildOutcome::Pending);
    f.worker.WaitDone();
    EXPECT_TRUE(log.text.empty());  // not from the worker's thread
    ASSERT_EQ(f.Applied(), BuildOutcome::Unchanged);
    EXPECT_EQ(log.text, "画像設定不可\n");
    EXPECT_TRUE(f.dialogs.boxes.empty());
    EXPECT_EQ(f.stage.m_fZoom, 1e-4f);
    EXPECT_TRUE(f.stage.m_imgOverlay.IsNull());
}

// A discarded build never comes in place.
TEST(BuildWorker, NothingComesAfterADiscard) {
    LargeStage f;
    f.stage.m_fAngle = 0.2f;
    ASSERT_EQ(f.Build(ShapeOf(f.stage)), BuildOutcome::Pending);
    f.worker.Discard();
    EXPECT_FALSE(f.worker.Pending());
    EXPECT_EQ(f.Applied(), std::nullopt);
    EXPECT_TRUE(f.stage.m_imgOverlay.IsNull());
}

// Codecs that make a grey picture of the size their table gives.
class TableCodecs : public ICodecs {
public:
    bool GetDecoders(std::vector<CodecInfo>&) override { return true; }
    bool GetEncoders(std::vector<CodecInfo>&) override { return true; }
    bool Load(const std::string& path, CImage& image) override {
        const auto it = sizes.find(path);
        if (it == sizes.end() || !image.Create(it->second.first, it->second.second, 24)) return false;
        FillRandom(image, 3);
        return true;
    }
    bool Save(const CImage&, const std::string&, const CodecInfo&) override { return false; }
    std::map<std::string, std::pair<int, int>> sizes;
};

class ResetFrame : public IPictureFrame {
public:
    ResetFrame(OverlayStage& stage, OverlayBuildWorker* worker, IDialogs& dialogs)
        : m_stage(stage), m_worker(worker), m_dialogs(dialogs) {}
    void SendReset() override {
        m_stage.m_fZoom = 1.0f;
        m_stage.m_fAngle = 0.0f;
        ReportBuild(BuildOrRequest(m_worker, m_stage, ShapeOf(m_stage)), &m_dialogs, m_stage.m_pLog);
    }
    void PostShowHandles() override {}
    void InvalidateView() override {}

private:
    OverlayStage& m_stage;
    OverlayBuildWorker* m_worker;
    IDialogs& m_dialogs;
};

// A picture decoded on a thread of its own and put in place while a build of
// the previous one runs: the build is let go first, and the new picture's
// comes in place.
TEST(BuildWorker, APictureDecodedOffThreadReplacesOneBeingBuilt) {
    LargeStage f;
    TableCodecs codecs;
    codecs.sizes["/new.png"] = {1700, 1500};
    ResetFrame frame(f.stage, &f.worker, f.dialogs);
    f.stage.m_fAngle = 0.5f;
    ASSERT_EQ(f.Build(ShapeOf(f.stage)), BuildOutcome::Pending);
    CImage decoded;
    std::thread decoder([&] { LoadPicture(codecs, "/new.png", decoded); });
    decoder.join();
    ASSERT_EQ(decoded.GetWidth(), 1700);
    PutOpenedPicture(f.stage, &f.worker, f.dialogs, frame, "/new.png", decoded);
    EXPECT_TRUE(decoded.IsNull());
    EXPECT_EQ(f.stage.m_imgPicture.GetWidth(), 1700);
    ASSERT_EQ(f.Finish(), BuildOutcome::Built);
    EXPECT_EQ(f.stage.m_imgOverlay.GetWidth(), ComputeOverlayGeometry(1700, 1500, 1.0f).n);
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

// Pictures decoded on a job runner, as the window opens large ones, while a
// build of the picture before runs: each open supersedes those before it,
// and only the newest decode is put in place, on the owner's thread.
TEST(BuildWorker, OpensOnTheJobRunnerPutOnlyTheNewestPictureInPlace) {
    LargeStage f;
    TableCodecs codecs;
    ResetFrame frame(f.stage, &f.worker, f.dialogs);
    f.stage.m_fAngle = 0.5f;
    ASSERT_EQ(f.Build(ShapeOf(f.stage)), BuildOutcome::Pending);
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<JobRunner::Apply> queue;  // the owner's event loop
    std::vector<std::string> put;
    JobRunner decodes([&](JobRunner::Apply apply) {
        const std::lock_guard lock(mutex);
        queue.push_back(std::move(apply));
        posted.notify_one();
    });
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".png";
        codecs.sizes[path] = {1600 + 20 * i, 1500};
        decodes.Submit([&, path](const JobRunner::CancelToken& stop) -> JobRunner::Apply {
            auto picture = std::make_shared<CImage>();
            LoadPicture(codecs, path, *picture, &stop);
            return [&, path, picture] {
                PutOpenedPicture(f.stage, &f.worker, f.dialogs, frame, path, *picture);
                put.push_back(path);
            };
        });
    }
    while (decodes.Pending()) {
        std::unique_lock lock(mutex);
        // Bounded only so that a decode that never comes fails, not hangs.
        ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(60), [&] { return !queue.empty(); }));
        std::deque<JobRunner::Apply> due = std::move(queue);
        lock.unlock();
        for (JobRunner::Apply& apply : due) apply();
    }
    EXPECT_EQ(put, std::vector<std::string>{"/p3.png"});
    EXPECT_EQ(f.stage.m_imgPicture.GetWidth(), 1660);
    ASSERT_EQ(f.Finish(), BuildOutcome::Built);
    EXPECT_EQ(f.stage.m_imgOverlay.GetWidth(), ComputeOverlayGeometry(1660, 1500, 1.0f).n);
    EXPECT_TRUE(f.dialogs.boxes.empty());
}

}  // namespace
