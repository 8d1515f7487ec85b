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
// changes the picture calls Discard first. Each build makes images of its
// own; the look's picture (line art, grey) is kept for the next build. It
// shows nothing: the caller of Apply tells of a failed build. The thread
// that constructs the worker owns it and alone calls its functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/JobRunner.h"
#include "overlay/BuildOverlay.h"
#include "stage/OverlayShape.h"
#include "stage/OverlayStage.h"

inline constexpr int64_t kLargeCanvasPixels = int64_t{2048} * 2048;

class OverlayBuildWorker {
public:
    // `ready` runs on the worker's thread when a build is done; it must not
    // block (the view queues a repaint, whose paint applies the build).
    explicit OverlayBuildWorker(std::function<void()> ready = {});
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
    bool Pending() const;
    // Puts the newest build in place once it is done and gives its result,
    // which the caller reports; nothing (nullopt) while it is not done.
    std::optional<BuildResult> Apply(OverlayStage& stage);
    // Waits for a build under way and forgets every request.
    void Discard();
    // Waits until the newest request is built (tests).
    void WaitDone();
    // `requested` runs on the user-interface thread after each request (the
    // main frame tells of long work in its title). Set it before a request.
    void SetRequested(std::function<void()> requested);

private:
    // A finished build: its result and the images it made.
    struct Built {
        BuildResult result;
        CImage overlay, scratch;
    };

    std::function<void()> m_onRequest;
    bool m_atCorner = false;
    OverlayShape m_before;
    std::shared_ptr<Built> m_built;  // the newest build, once the runner applies it
    // The look's picture kept from build to build: the builds' alone.
    CImage m_look;
    uint64_t m_lookKey = 0;
    JobRunner m_runner;  // last: it goes, with its builds, first
};

// A build for the stage: on `worker` when there is one and it wants it
// (Pending), else at once (BuildStageOverlay), which the caller reports.
// `before` as for Request.
BuildResult BuildOrRequest(OverlayBuildWorker* worker, OverlayStage& stage, const OverlayShape& before,
                           bool atCorner = false);
