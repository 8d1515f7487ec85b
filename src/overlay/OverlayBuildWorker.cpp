#include "overlay/OverlayBuildWorker.h"

#include <utility>

#include "overlay/CornerFit.h"

OverlayBuildWorker::OverlayBuildWorker(std::function<void()> ready)
    : m_ready(std::move(ready)), m_thread([this] { Run(); }) {}

OverlayBuildWorker::~OverlayBuildWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool OverlayBuildWorker::Wants(const OverlayStage& stage) const {
    if (m_pending) return true;
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull()) return false;
    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) return false;
    const int64_t n = FittedCanvasSide(stage.m_fit, picture.GetWidth(), picture.GetHeight(), g);
    return n * n >= kLargeCanvasPixels;
}

void OverlayBuildWorker::Request(const OverlayStage& stage, const OverlayShape& before, bool atCorner) {
    if (!m_pending) m_before = before;
    m_atCorner = atCorner;
    m_pending = true;
    {
        std::lock_guard lock(m_mutex);
        m_picture = &stage.m_imgPicture;
        m_next = OverlayShape::Of(stage);
        m_allocator = stage.m_pAllocator;
        ++m_requested;
    }
    m_wake.notify_all();
    if (m_onRequest) m_onRequest();
}

std::optional<BuildResult> OverlayBuildWorker::Apply(OverlayStage& stage) {
    if (!m_pending) return std::nullopt;
    BuildResult result;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished != m_requested || m_running) return std::nullopt;
        result = m_result;
    }
    m_pending = false;
    if (result.outcome == BuildOutcome::Built) {
        const ClientPoint centre = CentreOf(stage);
        const bool placed = !stage.m_imgOverlay.IsNull();
        stage.m_imgOverlay.Swap(m_overlay);
        stage.m_imgOverlayWork.Swap(m_scratch);
        // The images shown before go at once.
        m_overlay.Destroy();
        m_scratch.Destroy();
        if (m_atCorner) {
            stage.m_nOverlayX = 0;
            stage.m_nOverlayY = 0;
        } else if (placed) {
            PlaceCentreAt(stage, centre);
        }
        ++stage.m_nOverlayBuilds;
    } else if (result.outcome == BuildOutcome::Failed) {
        m_before.ApplyTo(stage);
    }
    return result;
}

void OverlayBuildWorker::Discard() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_running; });
    m_finished = m_requested;
    m_picture = nullptr;
    m_overlay.Destroy();
    m_scratch.Destroy();
    m_pending = false;
}

void OverlayBuildWorker::WaitDone() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished == m_requested && !m_running; });
}

void OverlayBuildWorker::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_finished != m_requested; });
        if (m_stop) return;
        const uint64_t serial = m_requested;
        const CImage* picture = m_picture;
        const OverlayShape shape = m_next;
        ImageAllocator* allocator = m_allocator;
        m_running = true;
        lock.unlock();

        const OverlayImages images{m_overlay, m_scratch, m_look, m_lookKey};
        const BuildResult result =
            picture != nullptr ? BuildOverlay(*picture, shape, allocator, images) : BuildResult{};

        lock.lock();
        m_running = false;
        // Only the newest request's build counts; an overtaken one is built
        // over at once.
        if (serial == m_requested) {
            m_result = result;
            m_finished = serial;
        }
        m_done.notify_all();
        if (serial == m_requested && m_ready) {
            lock.unlock();
            m_ready();
            lock.lock();
        }
    }
}

BuildResult BuildOrRequest(OverlayStage& stage, const OverlayShape& before, bool atCorner) {
    OverlayBuildWorker* worker = stage.m_pBuildWorker;
    if (worker != nullptr && worker->Wants(stage)) {
        worker->Request(stage, before, atCorner);
        return {BuildOutcome::Pending};
    }
    return BuildStageOverlay(stage);
}
