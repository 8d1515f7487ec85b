// Builds of large overlays off the user-interface thread, so that the window
// answers while a picture of many megapixels is zoomed, turned or fitted.
//
// A build whose canvas has kLargeCanvasPixels or more (or any build while one
// is pending) is requested instead of run: the worker's thread builds the
// stage's present shape from the stage's picture into images of its own, and
// the next paint puts them in place (Apply) in one step, keeping the overlay's
// centre where it then is. Meanwhile the previous overlay stays shown and
// usable. A request made while a build runs replaces any waiting one: only
// the newest shape is built after it, and a finished build that a newer
// request has overtaken is never shown. The pixels are those of the build on
// the user-interface thread.
//
// The worker reads the stage's picture while a build is pending: whoever
// changes the picture calls Discard first. It builds into images of its own,
// among them the look's picture (line art, grey), kept for the next build.
// It shows nothing: the caller of Apply tells of a failed build.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "overlay/BuildOverlay.h"
#include "overlay/OverlayShape.h"
#include "stage/OverlayStage.h"

inline constexpr int64_t kLargeCanvasPixels = int64_t{2048} * 2048;

class OverlayBuildWorker {
public:
    // `ready` runs on the worker's thread when a build is done; it must not
    // block (the view queues a repaint, whose paint applies the build).
    explicit OverlayBuildWorker(std::function<void()> ready = {});
    ~OverlayBuildWorker();
    OverlayBuildWorker(const OverlayBuildWorker&) = delete;
    OverlayBuildWorker& operator=(const OverlayBuildWorker&) = delete;

    // Whether the stage's next build goes to the worker.
    bool Wants(const OverlayStage& stage) const;
    // A build of the stage's present shape. `before` is the shape the shown
    // overlay has; should the build fail, the stage goes back to the one of
    // the first request not yet applied. The new overlay keeps the centre of
    // the one shown, or, `atCorner`, goes to the view's top-left corner.
    void Request(const OverlayStage& stage, const OverlayShape& before, bool atCorner = false);
    // Whether a build was requested and has not been applied.
    bool Pending() const { return m_pending; }
    // Puts the newest build in place once it is done and gives its result,
    // which the caller reports; nothing (nullopt) while it is not done.
    std::optional<BuildResult> Apply(OverlayStage& stage);
    // Waits for a build under way and forgets every request.
    void Discard();
    // Waits until the newest request is built (tests).
    void WaitDone();
    // `requested` runs on the user-interface thread after each request (the
    // main frame tells of long work in its title). Set it before a request.
    void SetRequested(std::function<void()> requested) { m_onRequest = std::move(requested); }

private:
    void Run();

    std::function<void()> m_ready;
    std::function<void()> m_onRequest;
    bool m_pending = false, m_atCorner = false;
    OverlayShape m_before;

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const CImage* m_picture = nullptr;  // the stage's, read only
    OverlayShape m_next;
    ImageAllocator* m_allocator = nullptr;  // the requesting stage's
    uint64_t m_requested = 0, m_finished = 0;
    bool m_running = false, m_stop = false;
    BuildResult m_result;
    // The worker's images: the overlay out, the look's picture kept.
    CImage m_overlay, m_scratch, m_look;
    uint64_t m_lookKey = 0;
    std::thread m_thread;
};

// A build for the stage: on the worker when it wants it (Pending), else at
// once (BuildStageOverlay), which the caller reports. `before` as for
// Request.
BuildResult BuildOrRequest(OverlayStage& stage, const OverlayShape& before, bool atCorner = false);
