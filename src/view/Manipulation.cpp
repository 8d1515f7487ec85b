#include "view/Manipulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/CornerFit.h"
#include "tracking/TemplateTracker.h"
#include "view/Composite.h"
#include "view/WholePicture.h"

namespace {

// Strictly inside a handle rectangle placed at the overlay origin.
bool Inside(const RECT& r, int ox, int oy, int x, int y) {
    return ox + r.left < x && x < ox + r.right && oy + r.top < y && y < oy + r.bottom;
}

bool HasOverlay(const OverlayStage& stage) { return !stage.m_imgOverlay.IsNull(); }

void ApplyCursor(const OverlayStage& stage, IViewHost& host, int zone) {
    const CursorShape shape = ChooseCursor(stage, zone);
    if (shape != CursorShape::None) host.SetCursorShape(shape);
}

// The overlay built for a gesture's new zoom, angle or fit. A build that
// fails with a box (the size bound, memory) is refused: zoom, angle and fit
// go back to `before`, and the overlay is the one shown before, rebuilt
// should the failed build have given it up. The box shows once
// a gesture. A large overlay is built off the user-interface thread
// (Pending) and put in place, or refused, by a later paint.
BuildOutcome BuildForGesture(OverlayStage& stage, IViewHost& host, const OverlayShape& before) {
    const uint64_t shown = stage.m_imgOverlay.Generation();
    const BuildResult result = BuildOrRequest(host.BuildWorker(), stage, before);
    ReportBuild(result, stage.m_gesture.refused ? nullptr : &host.Dialogs(), stage.m_pLog);
    if (result.outcome != BuildOutcome::Failed) return result.outcome;
    stage.m_gesture.refused = true;
    ApplyShapeKeepingPlace(stage, before);
    if (stage.m_imgOverlay.Generation() != shown || stage.m_imgOverlayWork.IsNull()) {
        ReportBuild(BuildStageOverlay(stage), nullptr, stage.m_pLog);
    }
    return result.outcome;
}

// The overlay built again after a change of its shape with its centre at
// `centre`; a refused shape leaves it where it was. The shown overlay moves
// there first, as a build off this thread keeps the shown one's centre.
void RebuildWithCentreAt(OverlayStage& stage, IViewHost& host, const OverlayShape& before, ClientPoint centre) {
    const ClientPoint was = CentreOf(stage);
    MoveCentreTo(stage, centre);
    PlaceCentreAt(stage, BuildForGesture(stage, host, before) != BuildOutcome::Failed ? centre : was);
    host.InvalidateView();
}

// The same with its centre kept in place: the rotation's centre, the
// picture's own centre, stays where it was.
void RebuildAboutCentre(OverlayStage& stage, IViewHost& host, const OverlayShape& before) {
    RebuildWithCentreAt(stage, host, before, CentreOf(stage));
}

// The zoom step of a zoom drag that moved d pixels sideways: the zoom changes
// by d x 0.005 unless it would not stay positive, and the overlay is rebuilt
// about `anchor`, the picture's point under it kept there; without one, about
// its centre.
void ZoomAbout(OverlayStage& stage, IViewHost& host, float d, std::optional<ClientPoint> anchor = std::nullopt) {
    const OverlayShape before = ShapeOf(stage);
    const double z = double{stage.m_fZoom} + double{d} * double{kZoomStep};
    if (z > 0.0) stage.m_fZoom = static_cast<float>(z);
    const ClientPoint centre = anchor ? CentreZoomedAbout(stage, *anchor, before.zoom) : CentreOf(stage);
    RebuildWithCentreAt(stage, host, before, centre);
}

// A fit corner dragged to client point (x, y). Toward a place where the
// shape would fold the corner goes as far as it can and is held there; where
// its overlay could not be built it stays at its last valid place.
void MoveFitCornerTo(OverlayStage& stage, IViewHost& host, int x, int y) {
    double px = 0, py = 0;
    CanvasToLayout(stage, double(int64_t{x} - stage.m_nOverlayX), double(int64_t{y} - stage.m_nOverlayY), px, py);
    const OverlayShape before = ShapeOf(stage);
    const CornerMove move = MoveFitCornerToward(stage, stage.m_gesture.fitCorner, px, py);
    stage.m_gesture.cornerHeld = move != CornerMove::Moved;
    if (move == CornerMove::Refused) return;
    const CImage& picture = stage.m_imgPicture;
    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (!CanvasFits(FittedCanvasSide(stage.m_treatment.fit, picture.GetWidth(), picture.GetHeight(), g))) {
        stage.m_treatment.fit = before.treatment.fit;
        return;
    }
    RebuildAboutCentre(stage, host, before);
}

// A key acts on a shown overlay only, as the mouse does; each press is a
// gesture of its own.
bool KeysAct(OverlayStage& stage) {
    stage.m_gesture.refused = false;
    return HasOverlay(stage) && stage.m_bOverlayVisible == 1;
}

// What a release does after a drag: a fresh template under the overlay's new
// place, so tracking follows it from there, and the handles shown.
void EndKeyStep(OverlayStage& stage, IViewHost& host) {
    if (!stage.m_frames.IsNull() && HasOverlay(stage)) CaptureTemplate(stage, host.Dialogs());
    ShowHandles(stage, host);
}

// The side of the overlay that the picture makes in `shape`.
int OverlaySideIn(const OverlayStage& stage, const OverlayShape& shape) {
    const int w = stage.m_imgPicture.GetWidth(), h = stage.m_imgPicture.GetHeight();
    return FittedCanvasSide(shape.treatment.fit, w, h, ComputeOverlayGeometry(w, h, shape.zoom));
}

// A value of the undo history put in place (see OnUndo). A build left to the
// worker keeps the centre of the overlay shown when it comes in place: that
// centre is put where the value's overlay has its own.
bool PutBack(OverlayStage& stage, IViewHost& host, const UndoShape& value) {
    stage.m_gesture.refused = false;
    const UndoShape present = ShapeOf(stage);
    ApplyShape(stage, value);
    if (!BuildsAlike(value, present) && !stage.m_imgPicture.IsNull()) {
        const BuildOutcome outcome = BuildForGesture(stage, host, present);
        if (outcome == BuildOutcome::Failed) {
            ApplyShape(stage, present);
            host.InvalidateView();
            return false;
        }
        if (outcome == BuildOutcome::Pending) {
            const int half = OverlaySideIn(stage, value) / 2;
            PlaceCentreAt(stage, {value.x + half, value.y + half});
        }
    }
    host.InvalidateView();
    EndKeyStep(stage, host);
    return true;
}

// Undo (redo) as the host's steps give it; a value that cannot be shown
// goes back into the history where it was.
bool TakeStep(OverlayStage& stage, IViewHost& host, bool undo) {
    UndoSteps* steps = host.Steps();
    if (steps == nullptr) return false;
    const std::optional<UndoShape> value = undo ? steps->Undo(stage) : steps->Redo(stage);
    if (!value) return false;
    if (PutBack(stage, host, *value)) {
        steps->Resume(stage);
        return true;
    }
    steps->Refused(stage);
    return false;
}

}  // namespace

int HitTestOverlay(const OverlayStage& stage, int x, int y) {
    RECT rects[kHandleCount];
    if (!GetHandleRects(stage, rects)) return HitNoOverlay;
    if (stage.m_gesture.fitting && FitCornerAt(stage, x, y) >= 0) return HitFitCorner;
    const int ox = stage.m_nOverlayX, oy = stage.m_nOverlayY;
    for (int i = HandleTopLeft; i <= HandleBottomRight; ++i) {
        if (Inside(rects[i], ox, oy, x, y)) return HitRotate;
    }
    if (Inside(rects[HandleCentre], ox, oy, x, y)) return HitZoom;
    // 64-bit sums: an origin far out of the view must not wrap around.
    const int64_t w = stage.m_imgOverlay.GetWidth(), h = stage.m_imgOverlay.GetHeight();
    if (ox < x && x < int64_t{ox} + w && oy < y && y < int64_t{oy} + h) return HitBody;
    return HitOutside;
}

float PointerAngle(const OverlayStage& stage, int x, int y) {
    const int64_t hw = stage.m_imgOverlay.GetWidth() / 2, hh = stage.m_imgOverlay.GetHeight() / 2;
    const int64_t dx = int64_t{x} - hw - stage.m_nOverlayX;
    const int64_t dy = int64_t{y} - hh - stage.m_nOverlayY;
    return static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
}

CursorShape ChooseCursor(const OverlayStage& stage, int zone) {
    if (!HasOverlay(stage)) return CursorShape::None;
    switch (stage.m_nDragMode) {
        case DragMove: return CursorShape::Move;
        case DragRotate: return CursorShape::Rotate;
        case DragZoom: return CursorShape::SizeWE;
        case DragFitCorner: return CursorShape::Move;
        default: break;
    }
    if (stage.m_bOverlayVisible != 1) return CursorShape::None;
    switch (zone) {
        case HitRotate: return CursorShape::Rotate;
        case HitZoom: return CursorShape::SizeWE;
        case HitBody:
        case HitFitCorner: return CursorShape::Move;
        default: return CursorShape::None;
    }
}

void OnLButtonDown(OverlayStage& stage, IViewHost& host, int x, int y) {
    if (UndoSteps* steps = host.Steps()) steps->BeginDrag(stage);
    stage.m_gesture.refused = false;
    const int zone = HitTestOverlay(stage, x, y);
    if (HasOverlay(stage) && stage.m_bOverlayVisible == 1) {
        switch (zone) {
            case HitRotate:
                stage.m_dRotateRef = double{PointerAngle(stage, x, y)} + double{stage.m_fAngle};
                stage.m_nDragMode = DragRotate;
                break;
            case HitZoom:
                stage.m_nAnchorX = x;
                stage.m_nAnchorY = y;
                stage.m_nDragMode = DragZoom;
                break;
            case HitBody:
                stage.m_nAnchorX = x - stage.m_nOverlayX;
                stage.m_nAnchorY = y - stage.m_nOverlayY;
                stage.m_nDragMode = DragMove;
                break;
            case HitFitCorner: {
                // The anchor is the pointer's offset from the corner, so the
                // corner does not jump to the pointer.
                stage.m_gesture.fitCorner = FitCornerAt(stage, x, y);
                RECT rects[4];
                GetFitCornerRects(stage, rects);
                const RECT& r = rects[stage.m_gesture.fitCorner];
                stage.m_nAnchorX = x - (stage.m_nOverlayX + r.left + kFitHandleHalf);
                stage.m_nAnchorY = y - (stage.m_nOverlayY + r.top + kFitHandleHalf);
                stage.m_nDragMode = DragFitCorner;
                break;
            }
            default: break;
        }
    }
    if (stage.m_nTracking == TrackingOn) stage.m_nTracking = TrackingPaused;
    ApplyCursor(stage, host, zone);
    ShowHandles(stage, host);
}

void OnMouseMove(OverlayStage& stage, IViewHost& host, uint32_t flags, int x, int y) {
    const int zone = HitTestOverlay(stage, x, y);
    if (flags == MK_LBUTTON) {
        switch (stage.m_nDragMode) {
            case DragMove:
                stage.m_nOverlayX = x - stage.m_nAnchorX;
                stage.m_nOverlayY = y - stage.m_nAnchorY;
                host.InvalidateView();
                break;
            case DragRotate: {
                const OverlayShape before = ShapeOf(stage);
                const float ref = static_cast<float>(stage.m_dRotateRef);
                stage.m_fAngle = static_cast<float>(double{ref} - double{PointerAngle(stage, x, y)});
                BuildForGesture(stage, host, before);
                host.InvalidateView();
                break;
            }
            case DragFitCorner: MoveFitCornerTo(stage, host, x - stage.m_nAnchorX, y - stage.m_nAnchorY); break;
            case DragZoom: {
                const float d = static_cast<float>(x - stage.m_nAnchorX);
                stage.m_nAnchorX = x;
                stage.m_nAnchorY = y;
                ZoomAbout(stage, host, d);
                break;
            }
            default: break;
        }
        host.UpdateView();
    }
    ApplyCursor(stage, host, zone);
    ShowHandles(stage, host);
}

void OnLButtonDblClk(OverlayStage& stage, IViewHost& host, int x, int y) {
    if (UndoSteps* steps = host.Steps()) steps->BeginDrag(stage);
    stage.m_dRotateRef = double{PointerAngle(stage, x, y)} + double{stage.m_fAngle};
    stage.m_nDragMode = DragRotate;
    if (HasOverlay(stage)) host.SetCursorShape(CursorShape::Rotate);
}

void OnLButtonUp(OverlayStage& stage, IViewHost& host) {
    if (!stage.m_frames.IsNull() && HasOverlay(stage)) CaptureTemplate(stage, host.Dialogs());
    if (stage.m_nTracking == TrackingPaused) stage.m_nTracking = TrackingOn;
    if (HasOverlay(stage)) stage.m_nDragMode = DragNone;
    stage.m_gesture.cornerHeld = false;
    ShowHandles(stage, host);
    if (UndoSteps* steps = host.Steps()) steps->EndDrag(stage);
}

void OnMouseWheel(OverlayStage& stage, IViewHost& host, int16_t delta) {
    const UndoScope step(host.Steps(), stage, StepKind::Wheel);
    if (HasOverlay(stage) && stage.m_bOverlayVisible == 1) {
        const int q = delta / kWheelDivisor;  // truncates toward zero
        // The opacity wraps around at both ends.
        stage.m_byAlpha = static_cast<uint8_t>(stage.m_byAlpha + q);
        host.InvalidateView();
    }
    ShowHandles(stage, host);
}

void OnRButtonDown(OverlayStage& stage, IViewHost& host) { ShowHandles(stage, host); }

void OnRButtonUp(OverlayStage& stage, IViewHost& host, int x, int y) {
    const int chosen = host.TrackContextMenu(x, y);
    ShowHandles(stage, host);
    // The chosen item reaches the view after the menu has closed.
    if (chosen != 0) OnContextCommand(host, chosen);
}

int FrameCommandOfContextItem(int id) {
    switch (id) {
        case ID_CONTEXT_CAMERA: return ID_CAMERA_START;
        case ID_CONTEXT_PICTURE: return ID_PICTURE_OPEN;
        case ID_CONTEXT_OVERLAY: return ID_OVERLAY_TOGGLE;
        case ID_CONTEXT_RESET: return ID_PARAMETER_RESET;
        case ID_CONTEXT_TRACKING: return ID_TRACKING_TOGGLE;
        case ID_CONTEXT_SAVE: return ID_SNAPSHOT_SAVE;
        case ID_CONTEXT_EXIT: return ID_APP_EXIT;
        default: return 0;
    }
}

bool OnContextCommand(IViewHost& host, int id) {
    const int command = FrameCommandOfContextItem(id);
    if (command == 0) return false;
    // "終了" closes the frame itself rather than sending the exit command.
    if (id == ID_CONTEXT_EXIT) {
        host.PostFrameClose();
    } else {
        host.PostFrameCommand(command);
    }
    return true;
}

void ShowHandles(OverlayStage& stage, IViewHost& host) {
    stage.m_bHandles = true;
    host.StartHandlesTimer();
}

void OnTimer(OverlayStage& stage, uintptr_t id) {
    if (id == kHandlesTimerId) stage.m_bHandles = false;
}

void OnKeyMove(OverlayStage& stage, IViewHost& host, int dx, int dy) {
    if (!KeysAct(stage)) return;
    const UndoScope step(host.Steps(), stage);
    stage.m_nOverlayX += dx;
    stage.m_nOverlayY += dy;
    host.InvalidateView();
    EndKeyStep(stage, host);
}

// About the centre while it is in the view; otherwise about the middle of
// the overlay's part in the view, which keeps that part in sight.
void OnKeyZoom(OverlayStage& stage, IViewHost& host, int pixels) {
    if (!KeysAct(stage)) return;
    const UndoScope step(host.Steps(), stage);
    ZoomAbout(stage, host, static_cast<float>(pixels), ZoomAnchorOffCentre(stage));
    EndKeyStep(stage, host);
}

void OnFitToView(OverlayStage& stage, IViewHost& host) {
    const UndoScope step(host.Steps(), stage);
    stage.m_gesture.refused = false;
    if (!HasOverlay(stage)) return;
    const std::optional<WholePicturePlace> place = PlaceShowingWhole(stage);
    if (!place) return;
    const OverlayShape before = ShapeOf(stage);
    stage.m_fZoom = place->zoom;
    RebuildWithCentreAt(stage, host, before, place->centre);
    EndKeyStep(stage, host);
}

void OnKeyRotate(OverlayStage& stage, IViewHost& host, double degrees) {
    if (!KeysAct(stage)) return;
    const UndoScope step(host.Steps(), stage);
    const OverlayShape before = ShapeOf(stage);
    stage.m_fAngle = static_cast<float>(double{stage.m_fAngle} + degrees * (std::numbers::pi / 180.0));
    BuildForGesture(stage, host, before);
    host.InvalidateView();
    EndKeyStep(stage, host);
}

// Held at fully opaque and fully transparent, unlike the wheel: a key
// pressed once too often must not turn the overlay from one end to the other.
void OnKeyFade(OverlayStage& stage, IViewHost& host, int step) {
    const UndoScope undoStep(host.Steps(), stage);
    if (HasOverlay(stage) && stage.m_bOverlayVisible == 1) {
        stage.m_byAlpha = static_cast<uint8_t>(std::clamp(int{stage.m_byAlpha} + step, 0, 255));
        host.InvalidateView();
    }
    ShowHandles(stage, host);
}

bool OnUndo(OverlayStage& stage, IViewHost& host) { return TakeStep(stage, host, true); }

bool OnRedo(OverlayStage& stage, IViewHost& host) { return TakeStep(stage, host, false); }
