#include "view/Composite.h"

#include <algorithm>
#include <cmath>

#include "common/FrameStats.h"
#include "common/ToInt.h"
#include "image/Blend.h"
#include "image/Fill.h"
#include "image/Stretch.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/CornerFit.h"
#include "tracking/TemplateTracker.h"
#include "tracking/TrackingWorker.h"

namespace {
constexpr int kHandleOuter = 40;
constexpr int kHandleInner = 20;
constexpr int kTextLineOffset = 20;
constexpr ColorRef kBlack{0, 0, 0};
constexpr ColorRef kWhite{255, 255, 255};

// A missing-picture text, white on black at the left edge; nothing without a painter.
void DrawLabel(CImage& back, ITextPainter* text, int y, std::string_view utf8) {
    if (text != nullptr) text->DrawText(back, 0, y, utf8, kWhite, kBlack);
}

// The newest camera frame (or the frozen one), which the capture thread leaves
// alone while the user-interface thread holds it.
void PaintCamera(OverlayStage& stage, ITextPainter* text, const ImageKernels& kernels) {
    const CImage& frame = stage.m_frames.Current();
    CImage& back = stage.m_imgBack;
    if (frame.IsNull()) {
        DrawLabel(back, text, 0, kTextNoCamera);
        return;
    }
    const RECT r = CameraPictureRect(stage.m_view.keepProportions, back.GetWidth(), back.GetHeight(), frame.GetWidth(),
                                     frame.GetHeight());
    FillOutside(back, r, kBlack);  // the bars, where the picture keeps its proportions
    StretchImage(back, r.left, r.top, r.right - r.left, r.bottom - r.top, frame, kernels);
    stage.m_view.shownSerial = stage.m_frames.CurrentSerial();
    stage.m_view.shownClock = stage.m_frames.CurrentClock();
}

// The frames drawn over the overlay: the handles while they show, the fit's
// corners while fitting. Emphasised frames, and the fit's corners always,
// carry a dark line around their outside.
struct HandleFrames {
    RECT light[kHandleCount + 4];
    RECT dark[kHandleCount + 4];
    int lightCount = 0, darkCount = 0;
    void Add(const RECT& r, bool emphasised) {
        light[lightCount++] = r;
        if (emphasised) dark[darkCount++] = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    }
};

HandleFrames HandleFramesOf(const OverlayStage& stage) {
    HandleFrames f;
    RECT rects[kHandleCount];
    if (stage.m_bHandles && GetHandleRects(stage, rects)) {
        for (const RECT& r : rects) f.Add(r, stage.m_view.handlesEmphasised);
    }
    RECT corners[4];
    if (stage.m_gesture.fitting && GetFitCornerRects(stage, corners)) {
        for (const RECT& r : corners) f.Add(r, true);
    }
    return f;
}

// The overlay with its handles, blended at its place. The handles are framed
// white with alpha 0 on the scratch image's pixels; the blend takes them in
// place of the overlay's own pixels, which gives the same picture without
// copying the overlay, and reads only the part of it that lies in the view.
void PaintOverlay(OverlayStage& stage, ITextPainter* text, const ImageKernels& kernels) {
    if (stage.m_imgOverlay.IsNull()) {
        DrawLabel(stage.m_imgBack, text, kTextLineOffset, kTextNoPicture);
        return;
    }
    if (stage.m_bOverlayVisible != 1) return;
    // Without its scratch image (its creation failed) the overlay is not drawn.
    const CImage& work = stage.m_imgOverlayWork;
    if (work.IsNull()) return;
    const HandleFrames frames = HandleFramesOf(stage);
    AlphaBlendImage(stage.m_imgBack, stage.m_nOverlayX, stage.m_nOverlayY, stage.m_imgOverlay, stage.m_byAlpha,
                    FrameSet{frames.light, frames.lightCount, frames.dark, frames.darkCount}, kernels);
}

// The tracking step on the painter's thread, timed for the statistics.
void SearchInPlace(OverlayStage& stage) {
    FrameStats* stats = stage.m_pStats;
    const bool timed = stats != nullptr && stage.m_nTracking == TrackingOn && !stage.m_imgTemplate.IsNull();
    const int64_t searchStart = timed ? FrameStats::NowNs() : 0;
    TrackOverlay(stage);
    if (timed) stats->AddSearch(double(FrameStats::NowNs() - searchStart) * 1e-6);
}

// True when the camera picture and the bars around it will cover every
// back-buffer pixel, so the black fill would change nothing.
bool CameraCoversBack(const OverlayStage& stage) { return !stage.m_frames.IsNull(); }

// The overlay's zoom and the template's, times `factor`, the overlay built
// anew; a zoom that cannot be built goes back, the overlay as it was.
void ZoomWithTheScale(OverlayStage& stage, OverlayBuildWorker* worker, double factor, IDialogs& dialogs) {
    const OverlayShape before = ShapeOf(stage);
    stage.m_fZoom = static_cast<float>(before.zoom * factor);
    const BuildResult result = BuildOrRequest(worker, stage, before);
    ReportBuild(result, nullptr, stage.m_pLog);
    if (result.outcome == BuildOutcome::Built || result.outcome == BuildOutcome::Pending) {
        stage.m_tracking.pose.zoom = static_cast<float>(stage.m_tracking.pose.zoom * factor);
    } else {
        stage.m_fZoom = before.zoom;
        BuildOverlay(stage, dialogs);
    }
}
}  // namespace

bool GetHandleRects(const OverlayStage& stage, RECT rects[kHandleCount]) {
    if (stage.m_imgOverlay.IsNull()) return false;
    const int cx = stage.m_imgOverlay.GetWidth() / 2;
    const int cy = stage.m_imgOverlay.GetHeight() / 2;
    const int o = kHandleOuter, i = kHandleInner;
    rects[HandleCentre] = {cx - o, cy - o, cx + o, cy + o};
    rects[HandleTopLeft] = {cx - o, cy - o, cx - i, cy - i};
    rects[HandleTopRight] = {cx + i, cy - o, cx + o, cy - i};
    rects[HandleBottomLeft] = {cx - o, cy + i, cx - i, cy + o};
    rects[HandleBottomRight] = {cx + i, cy + i, cx + o, cy + o};
    return true;
}

bool GetFitCornerRects(const OverlayStage& stage, RECT rects[4]) {
    double x[4], y[4];
    if (!FitCornersOnCanvas(stage, x, y)) return false;
    for (int i = 0; i < 4; ++i) {
        // Far outside the overlay only with an overlay at the size bound; kept
        // within int all the same.
        const int cx = TruncToInt(std::round(x[i]), -(1 << 20), 1 << 20);
        const int cy = TruncToInt(std::round(y[i]), -(1 << 20), 1 << 20);
        rects[i] = {cx - kFitHandleHalf, cy - kFitHandleHalf, cx + kFitHandleHalf + 1, cy + kFitHandleHalf + 1};
    }
    return true;
}

int FitCornerAt(const OverlayStage& stage, int x, int y) {
    RECT rects[4];
    if (!GetFitCornerRects(stage, rects)) return -1;
    const int64_t px = int64_t{x} - stage.m_nOverlayX, py = int64_t{y} - stage.m_nOverlayY;
    constexpr int grow = kFitHitHalf - kFitHandleHalf;
    for (int i = 0; i < 4; ++i) {
        const RECT& r = rects[i];
        if (r.left - grow <= px && px < r.right + grow && r.top - grow <= py && py < r.bottom + grow) return i;
    }
    return -1;
}

RECT CameraPictureRect(bool keepProportions, int clientW, int clientH, int frameW, int frameH) {
    if (!keepProportions || clientW <= 0 || clientH <= 0 || frameW <= 0 || frameH <= 0) {
        return {0, 0, clientW, clientH};
    }
    const int64_t w = clientW, h = clientH, fw = frameW, fh = frameH;
    // The nearest whole number of pixels, one at least.
    auto side = [](int64_t a, int64_t b, int64_t c, int64_t bound) {
        return std::clamp<int64_t>((2 * a * b + c) / (2 * c), 1, bound);
    };
    if (w * fh <= h * fw) {  // the width sets the scale: bars above and below
        const int64_t ph = side(fh, w, fw, h);
        const int top = static_cast<int>((h - ph) / 2);
        return {0, top, clientW, top + static_cast<int>(ph)};
    }
    const int64_t pw = side(fw, h, fh, w);
    const int left = static_cast<int>((w - pw) / 2);
    return {left, 0, left + static_cast<int>(pw), clientH};
}

void UpdateDisplayScale(OverlayStage& stage, int clientW, int clientH) {
    const CameraFrames& frames = stage.m_frames;
    if (frames.IsNull()) return;
    const RECT r = CameraPictureRect(stage.m_view.keepProportions, clientW, clientH, frames.Width(), frames.Height());
    stage.m_fScaleX = static_cast<float>(static_cast<double>(r.right - r.left) / frames.Width());
    stage.m_fScaleY = static_cast<float>(static_cast<double>(r.bottom - r.top) / frames.Height());
    stage.m_view.pictureLeft = r.left;
    stage.m_view.pictureTop = r.top;
}

void KeepOverlayOnPicture(OverlayStage& stage, OverlayBuildWorker* worker, const ViewMapping& old, IDialogs& dialogs) {
    const double oldX = old.scaleX, oldY = old.scaleY;
    const double newX = stage.m_fScaleX, newY = stage.m_fScaleY;
    if (!(oldX > 0.0 && oldY > 0.0 && newX > 0.0 && newY > 0.0) || old == ViewMappingOf(stage)) return;
    if (stage.m_frames.IsNull() || stage.m_imgOverlay.IsNull()) return;
    // NOLINTBEGIN(bugprone-integer-division): the drags' whole-pixel centre, on purpose
    const double cx = (stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2 - old.left) / oldX;
    const double cy = (stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2 - old.top) / oldY;
    // NOLINTEND(bugprone-integer-division)
    if (oldX != newX || oldY != newY) ZoomWithTheScale(stage, worker, std::sqrt(newX * newY / (oldX * oldY)), dialogs);
    PlaceCentreAt(stage, {TruncToInt(std::round(ClientXOf(stage, cx)), -kCentreLimit, kCentreLimit),
                          TruncToInt(std::round(ClientYOf(stage, cy)), -kCentreLimit, kCentreLimit)});
}

void SetKeepProportions(OverlayStage& stage, OverlayBuildWorker* worker, bool keep, IDialogs& dialogs) {
    const ViewMapping old = ViewMappingOf(stage);
    stage.m_view.keepProportions = keep;
    if (stage.m_imgBack.IsNull()) return;
    UpdateDisplayScale(stage, stage.m_imgBack.GetWidth(), stage.m_imgBack.GetHeight());
    KeepOverlayOnPicture(stage, worker, old, dialogs);
}

void ResizeView(OverlayStage& stage, int w, int h) {
    UpdateDisplayScale(stage, w, h);
    stage.m_imgBack.Destroy();
    stage.m_imgBack.Create(w, -h, 32);  // fails for an empty client area: no back buffer
}

CompositeInputs CurrentCompositeInputs(const OverlayStage& stage) {
    CompositeInputs in;
    const bool frozen = stage.m_frames.Frozen();
    in.frameSerial = frozen ? stage.m_frames.CurrentSerial() : stage.m_frames.NewestSerial();
    in.frozen = frozen;
    in.back = stage.m_imgBack.Generation();
    in.camera = stage.m_frames.Generation();
    in.overlay = stage.m_imgOverlay.Generation();
    in.work = stage.m_imgOverlayWork.Generation();
    in.templ = stage.m_imgTemplate.Generation();
    in.overlayX = stage.m_nOverlayX;
    in.overlayY = stage.m_nOverlayY;
    in.overlayVisible = stage.m_bOverlayVisible;
    in.tracking = stage.m_nTracking;
    in.scaleX = stage.m_fScaleX;
    in.scaleY = stage.m_fScaleY;
    in.pictureLeft = stage.m_view.pictureLeft;
    in.pictureTop = stage.m_view.pictureTop;
    in.keepProportions = stage.m_view.keepProportions;
    in.alpha = stage.m_byAlpha;
    in.handles = stage.m_bHandles;
    in.emphasised = stage.m_view.handlesEmphasised;
    in.fitting = stage.m_gesture.fitting;
    return in;
}

void PaintComposite(OverlayStage& stage, ITextPainter* text, TrackingWorker* tracker, const ImageKernels& kernels) {
    CImage& backImage = stage.m_imgBack;
    if (backImage.IsNull()) return;
    if (!CameraCoversBack(stage)) FillRectColor(backImage, {0, 0, backImage.GetWidth(), backImage.GetHeight()}, kBlack);
    PaintCamera(stage, text, kernels);
    PaintOverlay(stage, text, kernels);
    // Tracking moves the overlay; the next paint shows it at its new place.
    if (tracker != nullptr) {
        tracker->Start(stage);
    } else {
        SearchInPlace(stage);
    }
}
