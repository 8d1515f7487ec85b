/*
 * Builds large overlays on a background thread, so that the thread asking for them need not wait.
 * Request copies the stage's settings under the mutex and raises a serial number; Run builds into
 * a stage of its own and records the outcome for the newest serial. The ready callback announces
 * it, and Apply then swaps the images into the real stage, or restores the earlier settings after
 * a failure. The pending flag is used without the lock, so Wants, Request, Apply and Discard
 * belong on one thread.
 */
#include "overlay/OverlayBuildWorker.h"

#include <utility>

#include "overlay/CornerFit.h"

namespace {

// Keeps the builder's boxes, which are all error boxes, for the
// user-interface thread to show.
class RecordedBoxes : public IDialogs {
public:
    explicit RecordedBoxes(std::vector<std::string>& boxes) : m_boxes(boxes) {}
    void ErrorBox(std::string_view text) override { m_boxes.emplace_back(text); }
    void ErrorBoxWithDetail(std::string_view text, std::string_view) override { m_boxes.emplace_back(text); }
    void AppMessageBox(std::string_view text) override { m_boxes.emplace_back(text); }
    void ViewMessageBox(std::string_view text) override { m_boxes.emplace_back(text); }
    // No dialog may open from the build thread, so a file request is answered as if nothing had
    // been chosen.
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }

private:
    std::vector<std::string>& m_boxes;
};

}  // namespace

// Of and ApplyTo must cover the same fields: one missing from either would leave the worker
// building with an old value, or a failed build restoring only part of the settings.
OverlayShape OverlayShape::Of(const OverlayStage& stage) {
    OverlayShape s;
    s.zoom = stage.m_fZoom;
    s.angle = stage.m_fAngle;
    s.fit = stage.m_fit;
    s.mirrored = stage.m_bPictureMirrored;
    s.flipped = stage.m_bPictureFlipped;
    s.grid = stage.m_bGrid;
    s.divisions = stage.m_nGridDivisions;
    s.look = stage.m_nPictureLook;
    s.stencilColour = stage.m_nStencilColour;
    return s;
}

void OverlayShape::ApplyTo(OverlayStage& stage) const {
    stage.m_fZoom = zoom;
    stage.m_fAngle = angle;
    stage.m_fit = fit;
    stage.m_bPictureMirrored = mirrored;
    stage.m_bPictureFlipped = flipped;
    stage.m_bGrid = grid;
    stage.m_nGridDivisions = divisions;
    stage.m_nPictureLook = look;
    stage.m_nStencilColour = stencilColour;
}

OverlayBuildWorker::OverlayBuildWorker(std::function<void()> ready)
    : m_ready(std::move(ready)), m_thread([this] { Run(); }) {}

OverlayBuildWorker::~OverlayBuildWorker() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep. The join then waits for a build already under way.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool OverlayBuildWorker::Wants(const OverlayStage& stage) const {
    // While a result is outstanding even a small canvas goes to the worker; built directly, it
    // would be replaced when the older result was applied.
    if (m_pending) return true;
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull()) return false;
    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) return false;
    // Held in 64 bits because the square is needed: a side of 50000 already gives 2500000000,
    // beyond int.
    const int64_t n = FittedCanvasSide(stage.m_fit, picture.GetWidth(), picture.GetHeight(), g);
    return n * n >= kLargeCanvasPixels;
}

void OverlayBuildWorker::Request(const OverlayStage& stage, const OverlayShape& before, bool atCorner) {
    // Kept from the first request of a series. If zoom goes from 1 to 2 to 3 before anything is
    // applied and the build fails, the stage returns to 1, the zoom of the overlay still shown.
    if (!m_pending) m_before = before;
    m_atCorner = atCorner;
    m_pending = true;
    {
        std::lock_guard lock(m_mutex);
        // Only the address is kept, so the picture must not be changed or replaced while a build
        // may read it; Discard ends that use.
        m_picture = &stage.m_imgPicture;
        m_next = OverlayShape::Of(stage);
        m_log = stage.m_pLog;
        m_allocator = stage.m_pAllocator;
        ++m_requested;
    }
    m_wake.notify_all();
    if (m_onRequest) m_onRequest();
}

std::optional<BuildOutcome> OverlayBuildWorker::Apply(OverlayStage& stage, IDialogs& dialogs) {
    if (!m_pending) return std::nullopt;
    BuildOutcome outcome;
    std::vector<std::string> boxes;
    {
        std::lock_guard lock(m_mutex);
        // Once the newest serial is finished the worker sleeps until another Request, so its stage
        // can be used below without the lock.
        if (m_finished != m_requested || m_running) return std::nullopt;
        outcome = m_outcome;
        boxes.swap(m_boxes);
    }
    m_pending = false;
    for (const std::string& box : boxes) dialogs.ErrorBox(box);
    if (outcome == BuildOutcome::Built) {
        // Taken before the swap, while the stage still holds the old overlay whose centre is to be
        // kept.
        const ClientPoint centre = CentreOf(stage);
        const bool placed = !stage.m_imgOverlay.IsNull();
        stage.m_imgOverlay.Swap(m_work.m_imgOverlay);
        stage.m_imgOverlayWork.Swap(m_work.m_imgOverlayWork);
        // The images shown before go at once.
        m_work.m_imgOverlay.Destroy();
        m_work.m_imgOverlayWork.Destroy();
        if (m_atCorner) {
            stage.m_nOverlayX = 0;
            stage.m_nOverlayY = 0;
        } else if (placed) {
            PlaceCentreAt(stage, centre);
        }
        // The builder counted this build on the worker's own stage, so the real one is counted
        // here.
        ++stage.m_nOverlayBuilds;
    } else if (outcome == BuildOutcome::Failed) {
        m_before.ApplyTo(stage);
    }
    return outcome;
}

void OverlayBuildWorker::Discard() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_running; });
    // Marks a request not yet started as finished, so it is never built. A ready call may still
    // come afterwards; Apply then finds nothing pending and returns no outcome.
    m_finished = m_requested;
    m_picture = nullptr;
    m_boxes.clear();
    m_work.m_imgOverlay.Destroy();
    m_work.m_imgOverlayWork.Destroy();
    m_pending = false;
}

void OverlayBuildWorker::WaitDone() {
    std::unique_lock lock(m_mutex);
    // Waits for the newest request, through any overtaken builds; the result still has to be taken
    // by Apply.
    m_done.wait(lock, [this] { return m_finished == m_requested && !m_running; });
}

void OverlayBuildWorker::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_finished != m_requested; });
        if (m_stop) return;
        const uint64_t serial = m_requested;
        const CImage* picture = m_picture;
        m_next.ApplyTo(m_work);
        m_work.m_pLog = m_log;
        m_work.SetImageAllocator(m_allocator);
        m_running = true;
        // The build runs unlocked so that Request never waits for it. Meanwhile m_running keeps
        // Apply and Discard away from the worker's stage.
        lock.unlock();

        std::vector<std::string> boxes;
        RecordedBoxes recorded(boxes);
        const BuildOutcome outcome =
            picture != nullptr ? TryBuildOverlayFrom(*picture, m_work, recorded) : BuildOutcome::Unchanged;

        lock.lock();
        m_running = false;
        // Only the newest request's build counts; an overtaken one is built
        // over at once.
        if (serial == m_requested) {
            m_outcome = outcome;
            m_boxes = std::move(boxes);
            m_finished = serial;
        }
        m_done.notify_all();
        if (serial == m_requested && m_ready) {
            // The callback runs unlocked because it may call back into this class, which would
            // lock the same mutex twice. Requests made meanwhile are not lost: the wait above
            // tests the serials before sleeping.
            lock.unlock();
            m_ready();
            lock.lock();
        }
    }
}

BuildOutcome BuildOrRequest(OverlayStage& stage, IDialogs& dialogs, const OverlayShape& before, bool atCorner) {
    OverlayBuildWorker* worker = stage.m_pBuildWorker;
    if (worker != nullptr && worker->Wants(stage)) {
        worker->Request(stage, before, atCorner);
        return BuildOutcome::Pending;
    }
    // A direct build uses neither the earlier settings nor the corner flag, so restoring after a
    // failure and placing the overlay are left to the caller.
    return TryBuildOverlay(stage, dialogs);
}
