// The tracking search off the user-interface thread, on a job runner of its
// own (common/JobRunner), so that a paint never waits for it.
//
// Each composite hands one tracking step to the worker (Start) instead of
// searching in place (TrackOverlay): the worker holds the camera frame the
// paint showed (the capture thread writes newer frames into the other
// images) and a copy of the template, and the search runs on the worker's
// thread. The next paint picks the place up (Apply) before it composes, so
// the overlay moves exactly where the in-place step would have moved it, and
// is shown there one frame after that step would show it. A search that
// outlasts the frame interval is not queued behind: the frames that arrive
// meanwhile are shown without a step, and the next composite after the
// search ends starts the next one (StepOwed tells a paint with nothing else to
// do that it must start it). For the same sequence of searched frames
// the places are those of the in-place step.
//
// A place found while the user changed what it was searched for (the overlay
// moved by hand, a new template, tracking switched off or paused, the view
// resized) is dropped: the user's change wins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/JobRunner.h"
#include "image/Draw.h"
#include "stage/OverlayStage.h"
#include "tracking/FollowTracker.h"

class TrackingWorker {
public:
    // `searched` runs on the worker's thread after a search that a paint found
    // under way (to ask for the repaint that starts the step that paint
    // owes); it must not block.
    // `rebuild` runs on the user-interface thread when the follow method
    // turned or zoomed the overlay (m_fAngle, m_fZoom changed): it rebuilds
    // m_imgOverlay and tells whether that succeeded.
    // The thread that constructs the worker owns it: every call below but
    // the callbacks' is made there.
    explicit TrackingWorker(std::function<void()> searched = {}, std::function<bool(OverlayStage&)> rebuild = {});
    TrackingWorker(const TrackingWorker&) = delete;
    TrackingWorker& operator=(const TrackingWorker&) = delete;

    // The composite's tracking step: when the step would run (TrackingWindow)
    // and no search is under way, copies the frame and the template and starts
    // the search around the overlay. True when a search started.
    bool Start(OverlayStage& stage);

    // Moves the overlay to the place the last finished search found, unless
    // the stage changed since it started (see above). True when it moved the
    // overlay. User-interface thread; the search's time goes to the statistics.
    bool Apply(OverlayStage& stage);

    // Whether a Start found a search under way and did not start its own since:
    // the frame of that paint (or a newer one) still waits for its step.
    bool StepOwed() const;

    // Waits until no search runs (tests, and before a stage goes away).
    void WaitIdle() { m_runner.WaitIdle(); }

    // Runs on the worker's thread as each step begins; tests hold a step
    // there to have a paint find it under way. Set it before the first Start.
    void SetStepStarted(std::function<void()> started) { m_stepStarted = std::move(started); }

    // True once, the first time the exact method fell behind the camera:
    // three searches in a row whose place came more than four camera frames
    // after the frame it was searched in.
    // The user-interface thread asks after each Apply.
    bool TakeBehindNotice();

    // Whether the follow method's last applied step lost the paper; false
    // after an exact step (user-interface thread).
    bool FollowLost() const { return m_followLost; }

private:
    // The overlay's place, angle and zoom: what the user and the follow
    // method change.
    struct OverlayPlace {
        int32_t x = 0, y = 0;
        float angle = 0, zoom = 0;
        friend bool operator==(const OverlayPlace&, const OverlayPlace&) = default;
    };
    static OverlayPlace OverlayPlaceOf(const OverlayStage& stage);

    // What a search was started for: its method, window (exact) or frame
    // area (follow), and the stage it applies to.
    struct Job {
        int32_t method = TrackingExact;
        RECT search{};       // exact: the window; follow: the frame pixels read
        uint64_t templ = 0;  // the template's generation
        OverlayPlace overlay;
        float scaleX = 0, scaleY = 0;
        bool restart = false;  // follow: the tracker takes the template afresh, from `start`
        Similarity start;
        uint64_t frameSerial = 0;  // the number of the camera frame the step reads
    };
    struct Found {
        Job job;
        RECT place{};
        bool examined = false;
        FollowResult follow;
        double ms = 0;
    };

    bool Applies(const OverlayStage& stage, const Job& job) const;
    bool ApplyExact(OverlayStage& stage, const Found& found);
    bool ApplyFollow(OverlayStage& stage, const Found& found);
    void CopyFollowInputs(OverlayStage& stage, Job& job);
    // The step on the runner's thread; what it found goes to m_found on the
    // owner's, when Apply takes it.
    JobRunner::Apply Step(const Job& job, CameraFrames::Hold& frame, const JobRunner::CancelToken& cancelled);
    void Follow(Found& found, const CImage& frame);
    Similarity ShownPose(const TemplatePose& t, uint64_t now) const;
    void CopyTemplate(const CImage& templ);  // into m_templ, once per template

    std::function<void()> m_searched;
    std::function<void()> m_stepStarted;
    std::function<bool(OverlayStage&)> m_rebuild;
    // Exact searches in a row that outlasted kBehindFrames camera frames, and
    // whether the user has been told (user-interface thread).
    static constexpr int kBehindSearches = 3;
    static constexpr uint64_t kBehindFrames = 4;
    int m_slowSearches = 0;
    bool m_behindTold = false;
    bool m_followLost = false;
    // A Start found a step under way: the runner's thread asks for a repaint
    // when that step ends (see JobRunner::Running).
    std::atomic<bool> m_owed{false};
    std::optional<Found> m_found;  // the finished step's place while Apply takes it (owner)
    bool m_niced = false;          // the runner's thread gives way (its own)
    // The worker's copy of the template; written by Start only while no
    // search runs.
    CImage m_templ;
    uint64_t m_templCopied = 0;  // generation of the template m_templ holds
    SearchHint m_searchHint;     // where the worker's last exact search found it (worker thread)
    // The follow method's tracker: used by the search, read by Start only
    // while no search runs. Its template's generation, 0 when the next follow
    // step must start it afresh (a new template, or the exact method ran).
    FollowTracker m_follow;
    uint64_t m_followTempl = 0;
    // The follow method's last two places and the frames they were found in
    // (user-interface thread); frame 0: none.
    struct Place {
        Similarity pose;
        uint64_t frame = 0;
    };
    std::array<Place, 2> m_places{};
    // Where the overlay lay after the follow method last placed it (or when
    // its last step started): any other change stops it until a new template.
    OverlayPlace m_followAt;
    static constexpr uint64_t kMaxFramesAhead = 2;
    JobRunner m_runner;  // last: it goes, with the step under way, first
};
