#include "tracking/TrackingWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "common/FrameStats.h"
#include "tracking/TemplateTracker.h"

namespace {

// The search gives way to the threads that decode and show the frames: on a
// busy machine a late place costs less than a late frame.
constexpr int kWorkerNice = 10;

// Copies the pixels of `area` of src to the same place in dest, an image of
// src's size and depth (re-created only when they change); the rest of dest
// is left as it was.
bool CopyArea(const CImage& src, const RECT& area, CImage& dest) {
    if (dest.GetWidth() != src.GetWidth() || dest.GetHeight() != src.GetHeight() || dest.GetBPP() != src.GetBPP()) {
        dest.Destroy();
        if (!dest.Create(src.GetWidth(), src.GetHeight(), src.GetBPP(), CImage::createUncleared)) return false;
    }
    const int bytes = src.GetBPP() / 8;
    for (int64_t y = area.top; y < area.bottom; ++y) {
        std::memcpy(PixelAt(dest, area.left, y), PixelAt(src, area.left, y),
                    static_cast<size_t>(area.right - area.left) * bytes);
    }
    return true;
}

}  // namespace

TrackingWorker::OverlayPlace TrackingWorker::OverlayPlaceOf(const OverlayStage& stage) {
    return {stage.m_nOverlayX, stage.m_nOverlayY, stage.m_fAngle, stage.m_fZoom};
}

TrackingWorker::TrackingWorker(std::function<void()> searched, std::function<bool(OverlayStage&)> rebuild)
    : m_searched(std::move(searched)),
      m_rebuild(std::move(rebuild)),
      // A paint found this step under way: its frame waits for a step, which
      // the repaint asked for here starts. Otherwise the next frame's paint
      // picks the place up, as it would the place a search inside the paint
      // left: no paint of its own. When the worker goes, a search under way
      // is cancelled (one on content that matches nowhere can take a second
      // or more) and the window that closes does not wait for its place.
      m_runner(JobRunner::KeepResults{[this] {
          if (m_owed.load() && m_searched) m_searched();
      }}) {}

void TrackingWorker::CopyTemplate(const CImage& templ) {
    if (m_templCopied == templ.Generation()) return;
    const RECT whole{0, 0, templ.GetWidth(), templ.GetHeight()};
    m_templCopied = CopyArea(templ, whole, m_templ) ? templ.Generation() : 0;
}

// The follow step's inputs: the template once per template, and the frame
// area the tracker will read. A new template, or the first follow step after
// exact ones, starts the tracker afresh from where the overlay lies now
// relative to where it lay when the template was cut.
void TrackingWorker::CopyFollowInputs(OverlayStage& stage, Job& job) {
    const CImage& templ = stage.m_imgTemplate;
    CopyTemplate(templ);
    job.restart = m_followTempl != templ.Generation() || m_templCopied != templ.Generation();
    m_followAt = job.overlay;
    const CImage& frame = stage.m_frames.Current();
    if (job.restart) {
        job.start = StartPose(stage);
        job.search = FollowReach(job.start, templ.GetWidth(), templ.GetHeight(), false, frame.GetWidth(),
                                 frame.GetHeight());
    } else {
        job.search = m_follow.Reach(frame.GetWidth(), frame.GetHeight());
    }
}

bool TrackingWorker::Start(OverlayStage& stage) {
    m_runner.AssertOwner();
    RECT search;
    if (!TrackingWindow(stage, search)) {
        m_owed = false;
        return false;
    }
    // Marked before the runner is asked again: a step that ends meanwhile
    // sees the mark and asks for the repaint (JobRunner::Running).
    if (m_runner.Running()) {
        m_owed = true;
        if (m_runner.Running()) return false;
    }
    m_owed = false;
    m_runner.Cancel();  // a place found and not picked up is dropped
    // The overlay moved, turned or zoomed by other hands than the follow
    // method's since it last placed it (the reset command, a new picture):
    // the user's change stands until a release takes a new template.
    if (stage.m_tracking.method == TrackingFollow && m_followTempl == stage.m_imgTemplate.Generation() &&
        m_followAt != OverlayPlaceOf(stage)) {
        return false;
    }
    // No search runs: the template copy and the follow tracker are the
    // painter's to use. The step reads the newest frame, held for it: the
    // capture thread writes the frames that come meanwhile elsewhere.
    Job job;
    job.method = stage.m_tracking.method;
    job.search = search;
    job.templ = stage.m_imgTemplate.Generation();
    job.overlay = OverlayPlaceOf(stage);
    job.scaleX = stage.m_fScaleX;
    job.scaleY = stage.m_fScaleY;
    if (job.method == TrackingFollow) {
        CopyFollowInputs(stage, job);
    } else {
        m_followTempl = 0;
        CopyTemplate(stage.m_imgTemplate);
    }
    stage.m_frames.Current();  // the newest frame, then one more hold of it
    auto frame = std::make_shared<CameraFrames::Hold>(stage.m_frames.HoldCurrent());
    job.frameSerial = frame->Serial();
    m_runner.Submit(
        [this, job, frame](const JobRunner::CancelToken& cancelled) { return Step(job, *frame, cancelled); });
    return true;
}

// Whether a place found for `job` still applies: not when the user moved,
// turned or zoomed the overlay, took a new template, stopped or paused
// tracking or resized the view meanwhile.
bool TrackingWorker::Applies(const OverlayStage& stage, const Job& job) const {
    return stage.m_nTracking == TrackingOn && stage.m_imgTemplate.Generation() == job.templ &&
           OverlayPlaceOf(stage) == job.overlay && stage.m_fScaleX == job.scaleX && stage.m_fScaleY == job.scaleY;
}

bool TrackingWorker::ApplyExact(OverlayStage& stage, const Found& found) {
    m_followLost = false;
    // Searches whose place comes several frames late, in a row: the user is
    // told once. Counted when the place is picked up, the paint after the
    // search ended.
    const uint64_t newest = stage.m_frames.NewestSerial();
    const uint64_t frames = newest > found.job.frameSerial ? newest - found.job.frameSerial : 0;
    if (frames > kBehindFrames) {
        m_slowSearches = std::min(m_slowSearches + 1, kBehindSearches);
    } else if (m_slowSearches < kBehindSearches) {
        m_slowSearches = 0;
    }
    // With no candidate examined there is no place to go: the overlay stays.
    if (!found.examined || !Applies(stage, found.job)) return false;
    MoveOverlayToFound(stage, found.place);
    return true;
}

bool TrackingWorker::ApplyFollow(OverlayStage& stage, const Found& found) {
    // A pose that is not finite is no place: lost as well.
    const bool followed = found.follow.found && IsFinite(found.follow.pose);
    m_followLost = !followed;
    if (FrameStats* stats = stage.m_pStats) {
        stats->SetTrack(followed ? FrameStats::Track::Ok : FrameStats::Track::Lost);
    }
    if (found.job.restart || !followed) m_places = {};
    // Lost content: the overlay stays where it was.
    if (!followed || !Applies(stage, found.job)) return false;
    m_places[1] = m_places[0];
    m_places[0] = {found.follow.pose, found.job.frameSerial};
    const uint64_t now = stage.m_frames.NewestSerial();
    MoveOverlayToPose(stage, ShownPose(stage.m_tracking.pose, now), m_rebuild);
    m_followAt = OverlayPlaceOf(stage);
    return true;
}

// The place is shown with a newer frame than the one it was found in (the
// paint after the step shows the frame that came since): on paper that moves
// or turns steadily it would trail by that frame's motion. So the pose goes on
// at the pace of the last two places for the frames that came since, at most
// kMaxFramesAhead; with one place, or none since the last restart or loss, it
// is shown as found.
Similarity TrackingWorker::ShownPose(const TemplatePose& t, uint64_t now) const {
    const Place& last = m_places[0];
    const Place& before = m_places[1];
    if (before.frame == 0 || last.frame <= before.frame || now <= last.frame) return last.pose;
    const double ahead = double(std::min<uint64_t>(now - last.frame, kMaxFramesAhead)) /
                         double(last.frame - before.frame);
    // About the overlay's centre, which is what the user sees move.
    return Extrapolate(last.pose, before.pose, ahead, t.centreX - t.left, t.centreY - t.top);
}

bool TrackingWorker::Apply(OverlayStage& stage) {
    m_runner.AssertOwner();
    m_runner.ApplyKept();
    const std::optional<Found> found = std::exchange(m_found, std::nullopt);
    if (!found) return false;
    if (FrameStats* stats = stage.m_pStats) stats->AddSearch(found->ms);
    return found->job.method == TrackingFollow ? ApplyFollow(stage, *found) : ApplyExact(stage, *found);
}

bool TrackingWorker::StepOwed() const {
    m_runner.AssertOwner();
    return m_owed.load();
}

void TrackingWorker::Follow(Found& found, const CImage& frame) {
    const Job& job = found.job;
    if (job.restart) {
        m_follow.SetTemplate(m_templ, job.start);
        m_followTempl = job.templ;
    }
    found.follow = frame.IsNull() ? FollowResult{false, m_follow.Pose(), 0.0} : m_follow.Step(frame, job.search);
}

bool TrackingWorker::TakeBehindNotice() {
    if (m_slowSearches < kBehindSearches || m_behindTold) return false;
    m_behindTold = true;
    return true;
}

JobRunner::Apply TrackingWorker::Step(const Job& job, CameraFrames::Hold& frame,
                                      const JobRunner::CancelToken& cancelled) {
    if (!std::exchange(m_niced, true)) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);  // best effort
    }
    if (m_stepStarted) m_stepStarted();
    Found found;
    found.job = job;
    const auto start = std::chrono::steady_clock::now();
    if (job.method == TrackingFollow) {
        Follow(found, frame.Image());
    } else {
        // An empty template copy (its creation failed) examines nothing.
        SearchOptions options;
        options.hint = &m_searchHint;
        options.stop = &cancelled;
        FindTemplate(job.search, m_templ, frame.Image(), found.place, found.examined, options);
    }
    found.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    frame.Reset();  // the capture thread may write it again
    return [this, found] { m_found = found; };
}
