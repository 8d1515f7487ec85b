/*
 * Hands overlay builds for large canvases to a job runner and moves the finished images into the
 * stage when Apply is called. Request submits the job, its result waits in m_built, and
 * BuildOrRequest chooses between this route and building at once. The job reads the stage's
 * picture through a pointer, so the picture must stay unchanged until the build has ended, which
 * Discard and WaitDone wait for.
 */
#include "overlay/OverlayBuildWorker.h"

#include <utility>

#include "overlay/CornerFit.h"

OverlayBuildWorker::OverlayBuildWorker(std::function<void()> ready)
    : m_runner(JobRunner::KeepResults{std::move(ready)}) {}

bool OverlayBuildWorker::Wants(const OverlayStage& stage) const {
    // While a build is pending, even a small canvas goes through the worker; built directly, it
    // could be overwritten later by the older result.
    if (Pending()) return true;
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull()) return false;
    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) return false;
    const int64_t n = FittedCanvasSide(stage.m_treatment.fit, picture.GetWidth(), picture.GetHeight(), g);
    // The product is taken in 64 bits because a side can be as large as INT32_MAX.
    return n * n >= kLargeCanvasPixels;
}

// The runner's latest-wins rule is the worker's: a waiting request is
// replaced unbuilt, and a build a newer request overtakes is dropped.
void OverlayBuildWorker::Request(const OverlayStage& stage, const OverlayShape& before, bool atCorner) {
    // Kept from the first of a run of requests: going from A to B and then to C before a build
    // arrives, a failure returns to A.
    if (!Pending()) m_before = before;
    m_atCorner = atCorner;
    m_runner.Submit([this, picture = &stage.m_imgPicture, shape = ShapeOf(stage),
                     allocator = stage.m_pAllocator](const JobRunner::CancelToken&) -> JobRunner::Apply {
        auto built = std::make_shared<Built>();
        built->result = BuildOverlay(*picture, shape, allocator, {built->overlay, built->scratch, m_look, m_lookKey});
        return [this, built] { m_built = built; };
    });
    if (m_onRequest) m_onRequest();
}

bool OverlayBuildWorker::Pending() const { return m_runner.Pending(); }

std::optional<BuildResult> OverlayBuildWorker::Apply(OverlayStage& stage) {
    if (!m_runner.ApplyKept()) return std::nullopt;
    const std::shared_ptr<Built> built = std::exchange(m_built, nullptr);
    const BuildResult result = built->result;
    if (result.outcome == BuildOutcome::Built) {
        // Both values are read before the swap, after which the stage no longer holds the old
        // overlay.
        const ClientPoint centre = CentreOf(stage);
        const bool placed = !stage.m_imgOverlay.IsNull();
        stage.m_imgOverlay.Swap(built->overlay);
        stage.m_imgOverlayWork.Swap(built->scratch);
        // The images shown before go at once.
        built->overlay.Destroy();
        built->scratch.Destroy();
        if (m_atCorner) {
            stage.m_nOverlayX = 0;
            stage.m_nOverlayY = 0;
        } else if (placed) {
            PlaceCentreAt(stage, centre);
        }
        ++stage.m_view.overlayBuilds;
    } else if (result.outcome == BuildOutcome::Failed) {
        ApplyShapeKeepingPlace(stage, m_before);
    }
    return result;
}

// Once this returns no build reads the stage's picture.
void OverlayBuildWorker::Discard() {
    m_runner.Cancel();
    m_runner.WaitIdle();
}

void OverlayBuildWorker::WaitDone() { m_runner.WaitIdle(); }

void OverlayBuildWorker::SetRequested(std::function<void()> requested) {
    m_runner.AssertOwner();
    m_onRequest = std::move(requested);
}

BuildResult BuildOrRequest(OverlayBuildWorker* worker, OverlayStage& stage, const OverlayShape& before, bool atCorner) {
    // A Pending outcome tells the caller that the result will come through Apply; without a worker
    // the build finishes before this returns.
    if (worker != nullptr && worker->Wants(stage)) {
        worker->Request(stage, before, atCorner);
        return {BuildOutcome::Pending};
    }
    return BuildStageOverlay(stage);
}
