#include "tracking/TemplateTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/Log.h"
#include "common/ToInt.h"

namespace {

constexpr double kSearchMargin = 10.0;  // frame pixels on every side of the overlay's place
constexpr int64_t kParallelCopyMinBytes = int64_t{64} * 1024;

// A display scale the frame coordinates can be divided by.
bool UsableScale(float s) { return std::isfinite(s) && s > 0.0f; }

// The overlay's centre in frame pixels: it keeps that point when it turns or
// zooms (the same integer halving as the drags use).
void OverlayCentre(const OverlayStage& stage, double& x, double& y) {
    // NOLINTBEGIN(bugprone-integer-division): the drags' whole-pixel centre, on purpose
    x = FrameXOf(stage, stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2);
    y = FrameYOf(stage, stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2);
    // NOLINTEND(bugprone-integer-division)
}

}  // namespace

bool CopyRegion(const CImage& src, const RECT& rect, CImage& dest) {
    if (src.IsNull() || dest.IsNull()) return false;
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    if (w != dest.GetWidth() || h != dest.GetHeight()) return false;
    if (src.GetBPP() < 24 || dest.GetBPP() < 24) return false;
    // A rectangle reaching outside the source would read past its pixels.
    if (rect.left < 0 || rect.top < 0 || rect.right > src.GetWidth() || rect.bottom > src.GetHeight()) return false;

    const int srcBytes = src.GetBPP() / 8, destBytes = dest.GetBPP() / 8;
#pragma omp parallel for schedule(static) if (w * h * 3 >= kParallelCopyMinBytes)
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* s = PixelAt(src, rect.left, rect.top + y);
        uint8_t* d = PixelAt(dest, 0, y);
        if (srcBytes == 3 && destBytes == 3) {
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
        } else {
            for (int64_t x = 0; x < w; ++x) std::memcpy(d + x * destBytes, s + x * srcBytes, 3);
        }
    }
    return true;
}

void CaptureTemplate(OverlayStage& stage, IDialogs& dialogs) {
    const CImage& frame = stage.m_frames.Current();
    const double ox = stage.m_nOverlayX, oy = stage.m_nOverlayY;
    const double w = stage.m_imgOverlay.GetWidth(), h = stage.m_imgOverlay.GetHeight();

    RECT r{};
    if (UsableScale(stage.m_fScaleX) && UsableScale(stage.m_fScaleY)) {
        r = {TruncToInt(FrameXOf(stage, ox)), TruncToInt(FrameYOf(stage, oy)), TruncToInt(FrameXOf(stage, ox + w)),
             TruncToInt(FrameYOf(stage, oy + h))};
    }
    if (r.left < 0) r.left = 0;
    if (r.right > frame.GetWidth()) r.right = frame.GetWidth();
    if (r.top < 0) r.top = 0;
    if (r.bottom > frame.GetHeight()) r.bottom = frame.GetHeight();

    stage.m_imgTemplate.Destroy();
    const int64_t tw = int64_t{r.right} - r.left, th = int64_t{r.bottom} - r.top;
    if (tw <= 0 || th <= 0) {
        DebugLog(stage.m_pLog, kLogTemplateUnset);
        return;
    }
    if (!stage.m_imgTemplate.Create(static_cast<int>(tw), static_cast<int>(th), 24)) {
        dialogs.ViewMessageBox(kMsgTemplateAllocFailed);
        return;
    }
    CopyRegion(frame, r, stage.m_imgTemplate);
    // The follow method places the overlay by its centre.
    double cx = 0, cy = 0;
    OverlayCentre(stage, cx, cy);
    stage.m_tracking.pose = {r.left, r.top, cx, cy, stage.m_fAngle, stage.m_fZoom};
}

// The samples lie from a sixth of the template's size in to the last of
// every second pixel before the other sixth and 2 more: the last sample sits
// a sixth plus 3 from the far edge when the room between is odd, plus 4 when
// it is even. Over the candidates they reach from a sixth in from the window's
// near edge to that far distance past its far edge.
RECT SearchReach(const RECT& search, const CImage& templ, const CImage& frame) {
    const int64_t tw = templ.GetWidth(), th = templ.GetHeight(), mx = tw / 6, my = th / 6;
    const int64_t endX = int64_t{search.right} + mx - 3 - ((tw - 2 * mx - 2) % 2 == 0 ? 1 : 0);
    const int64_t endY = int64_t{search.bottom} + my - 3 - ((th - 2 * my - 2) % 2 == 0 ? 1 : 0);
    auto within = [](int64_t v, int64_t lo, int64_t size) { return static_cast<int32_t>(std::clamp(v, lo, size)); };
    RECT reach;
    reach.left = within(int64_t{search.left} + mx, 0, frame.GetWidth());
    reach.top = within(int64_t{search.top} + my, 0, frame.GetHeight());
    reach.right = within(endX, reach.left, frame.GetWidth());
    reach.bottom = within(endY, reach.top, frame.GetHeight());
    return reach;
}

bool TrackingWindow(const OverlayStage& stage, RECT& search) {
    if (stage.m_frames.IsNull() || stage.m_imgOverlay.IsNull() || stage.m_bOverlayVisible != 1 ||
        stage.m_imgTemplate.IsNull() || stage.m_nTracking != TrackingOn || stage.m_frames.Frozen()) {
        return false;
    }
    if (!UsableScale(stage.m_fScaleX) || !UsableScale(stage.m_fScaleY)) return false;

    const double fx = FrameXOf(stage, stage.m_nOverlayX), fy = FrameYOf(stage, stage.m_nOverlayY);
    const int tw = stage.m_imgTemplate.GetWidth(), th = stage.m_imgTemplate.GetHeight();
    search = {TruncToInt(fx - kSearchMargin), TruncToInt(fy - kSearchMargin), TruncToInt((fx + tw) + kSearchMargin),
              TruncToInt((fy + th) + kSearchMargin)};
    if (search.left < 0) search.left = 0;
    if (search.right > stage.m_frames.Width()) search.right = stage.m_frames.Width();
    if (search.top < 0) search.top = 0;
    if (search.bottom > stage.m_frames.Height()) search.bottom = stage.m_frames.Height();
    return true;
}

void MoveOverlayToFound(OverlayStage& stage, const RECT& found) {
    stage.m_nOverlayX = TruncToInt(ClientXOf(stage, found.left));
    stage.m_nOverlayY = TruncToInt(ClientYOf(stage, found.top));
}

namespace {

// The nearest centre to v, within the range of centres.
int32_t CentreAt(double v) { return TruncToInt(std::floor(v + 0.5), -kCentreLimit, kCentreLimit); }

}  // namespace

Similarity StartPose(const OverlayStage& stage) {
    const TemplatePose& t = stage.m_tracking.pose;
    Similarity pose;
    pose.scale = double{stage.m_fZoom} / double{t.zoom};
    // The overlay's angle turns it counter-clockwise on the screen; a pose's
    // angle clockwise.
    pose.angle = double{t.angle} - double{stage.m_fAngle};
    double cx = 0, cy = 0;
    OverlayCentre(stage, cx, cy);
    const double px = t.centreX - t.left, py = t.centreY - t.top;
    pose.tx = cx - pose.X(px, py);  // X and Y hold no shift yet
    pose.ty = cy - pose.Y(px, py);
    return pose;
}

void MoveOverlayToPose(OverlayStage& stage, const Similarity& pose, const std::function<bool(OverlayStage&)>& rebuild) {
    const TemplatePose& t = stage.m_tracking.pose;
    const float angle = static_cast<float>(double{t.angle} - pose.angle);
    const float zoom = static_cast<float>(double{t.zoom} * pose.scale);
    // Not finite, or a turn or zoom no float holds: no place to go.
    if (!IsFinite(pose) || !std::isfinite(angle) || !std::isfinite(zoom)) return;
    // Half the canvas's diagonal: how far its farthest pixel moves for a
    // turn of one radian or a zoom by one. A change that moves no pixel by a
    // whole pixel the builder, which takes the nearest, cannot show.
    const double radius = std::hypot(stage.m_imgOverlay.GetWidth(), stage.m_imgOverlay.GetHeight()) / 2.0;
    const bool turned = std::abs(double{angle} - stage.m_fAngle) * radius >= 1.0;
    const bool zoomed = std::abs(double{zoom} / stage.m_fZoom - 1.0) * radius >= 1.0;
    if (rebuild && (turned || zoomed) && zoom > 0.0f) {
        const float oldAngle = stage.m_fAngle, oldZoom = stage.m_fZoom;
        stage.m_fAngle = angle;
        stage.m_fZoom = zoom;
        if (!rebuild(stage)) {
            stage.m_fAngle = oldAngle;
            stage.m_fZoom = oldZoom;
            rebuild(stage);
        }
    }
    const double px = t.centreX - t.left, py = t.centreY - t.top;
    const double cx = ClientXOf(stage, pose.X(px, py)), cy = ClientYOf(stage, pose.Y(px, py));
    PlaceCentreAt(stage, {CentreAt(cx), CentreAt(cy)});
}

void TrackOverlay(OverlayStage& stage, SearchOptions options) {
    RECT search;
    if (!TrackingWindow(stage, search)) return;
    RECT result{};
    bool examined = false;
    options.hint = &stage.m_tracking.hint;
    FindTemplate(search, stage.m_imgTemplate, stage.m_frames.Current(), result, examined, options);
    // With no candidate examined there is no place to go: the overlay stays.
    if (examined) MoveOverlayToFound(stage, result);
}

void ToggleTracking(OverlayStage& stage) {
    stage.m_nTracking = stage.m_nTracking == TrackingOff ? TrackingOn : TrackingOff;
}
