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
// changes the picture calls Discard first. The look's picture (line art,
// grey) is made in the worker's own stage and kept there for the next build.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Dialogs.h"
#include "overlay/BuildOverlay.h"
#include "stage/OverlayStage.h"

inline constexpr int64_t kLargeCanvasPixels = int64_t{2048} * 2048;

// What a build makes the overlay from, besides the picture.
struct OverlayShape {
    float zoom = 1.0f, angle = 0.0f;
    CornerFit fit;
    bool mirrored = false, flipped = false, grid = false;
    int32_t divisions = 4, look = PictureLookColour, stencilColour = 0;

    static OverlayShape Of(const OverlayStage& stage);
    void ApplyTo(OverlayStage& stage) const;
};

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
    // Puts the newest build in place once it is done, showing its boxes
    // through `dialogs`; nothing (nullopt) while it is not done.
    std::optional<BuildOutcome> Apply(OverlayStage& stage, IDialogs& dialogs);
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
    OverlayStage m_work;  // the worker's: the shape in, the overlay out, the look's picture kept
    bool m_pending = false, m_atCorner = false;
    OverlayShape m_before;

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const CImage* m_picture = nullptr;  // the stage's, read only
    OverlayShape m_next;
    // The requesting stage's log and allocator, which the worker's stage
    // takes before each build.
    Log* m_log = nullptr;
    ImageAllocator* m_allocator = nullptr;
    uint64_t m_requested = 0, m_finished = 0;
    bool m_running = false, m_stop = false;
    BuildOutcome m_outcome = BuildOutcome::Unchanged;
    std::vector<std::string> m_boxes;
    std::thread m_thread;
};

// A build for the stage: on the worker when it wants it (Pending), else at
// once. `before` as for Request.
BuildOutcome BuildOrRequest(OverlayStage& stage, IDialogs& dialogs, const OverlayShape& before,
                            bool atCorner = false);
