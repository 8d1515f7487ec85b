// The view's size handling and composite painting, free of any window system:
// the window layer calls these and copies m_imgBack to the screen.
#pragma once

#include "common/Dialogs.h"
#include "image/Draw.h"
#include "image/ImageKernels.h"
#include "stage/OverlayStage.h"

class OverlayBuildWorker;

class TrackingWorker;

inline constexpr char kTextNoCamera[] = "カメラ映像がありません";
inline constexpr char kTextNoPicture[] = "重ねる画像がありません";

// Handle rectangles in overlay pixels, in drawing order.
enum HandleIndex { HandleCentre = 0, HandleTopLeft, HandleTopRight, HandleBottomLeft, HandleBottomRight };
inline constexpr int kHandleCount = 5;

// Fills the five handle rectangles from the size of m_imgOverlay; false when
// there is no overlay.
bool GetHandleRects(const OverlayStage& stage, RECT rects[kHandleCount]);

// The perspective fit's four corner handles (top-left, top-right,
// bottom-right, bottom-left), in overlay pixels: squares of 25 pixels centred
// on the picture's corners, large enough to see on paper and wood; false when
// there is no overlay.
inline constexpr int kFitHandleHalf = 12;
bool GetFitCornerRects(const OverlayStage& stage, RECT rects[4]);
// The fit corner whose handle holds the client point, or -1. A corner takes
// the pointer a little beyond its drawn square (kFitHitHalf), so that a
// quick grab lands.
inline constexpr int kFitHitHalf = 18;
int FitCornerAt(const OverlayStage& stage, int x, int y);

// The size handler's work for a client area of w x h device pixels: display
// scale from the camera frame, back buffer re-created (empty when w or h is 0).
// The back buffer has a window surface's layout, 32-bit rows with the top row
// first, so that showing it is a plain copy; the fourth byte of its pixels is
// not part of the picture.
void ResizeView(OverlayStage& stage, int w, int h);

// Where the camera picture of frameW x frameH lies in a client area of
// clientW x clientH: the whole area while stretched; with its proportions
// kept, as large as fits at one scale (its other side rounded to whole
// pixels), centred, the rest left to black bars.
RECT CameraPictureRect(bool keepProportions, int clientW, int clientH, int frameW, int frameH);

// Recomputes the display scale and the camera picture's place from the
// client size and the camera frame: the shown picture's size over the
// frame's, which with the proportions kept differ between x and y only by
// that rounding.
void UpdateDisplayScale(OverlayStage& stage, int clientW, int clientH);

// How client pixels map onto camera frame pixels: the display scale and the
// camera picture's top-left corner in the view.
struct ViewMapping {
    float scaleX = 0, scaleY = 0;
    int32_t left = 0, top = 0;
    friend bool operator==(const ViewMapping&, const ViewMapping&) = default;
};
inline ViewMapping ViewMappingOf(const OverlayStage& stage) {
    return {stage.m_fScaleX, stage.m_fScaleY, stage.m_view.pictureLeft, stage.m_view.pictureTop};
}

// After the mapping changed from `old`: the overlay keeps its spot on the
// camera picture. Its centre stays on the same frame pixel and its zoom
// (with the template's) follows the scale, the geometric mean of both axes,
// so that it covers the same part of the picture; at one scale for x and y
// that is exact, and a fit stays on what it was fitted to. Nothing changes
// without a camera, without an overlay, or on the first scale. A zoom that
// cannot be built is left as it was, the centre still kept. A large build
// goes to `worker` when there is one.
void KeepOverlayOnPicture(OverlayStage& stage, OverlayBuildWorker* worker, const ViewMapping& old, IDialogs& dialogs);

// Keeps the camera picture's proportions (black bars) or stretches it over
// the view, as `keep` says: the display scale taken anew for the back
// buffer's size, the overlay kept on its spot of the picture.
void SetKeepProportions(OverlayStage& stage, OverlayBuildWorker* worker, bool keep, IDialogs& dialogs);

// Everything a composite depends on. A paint whose inputs equal those of the
// last composite would make the same picture (and the same tracking step), so
// the view shows the picture it has instead of making it again.
struct CompositeInputs {
    uint64_t frameSerial = 0;
    uint64_t back = 0, camera = 0, overlay = 0, work = 0, templ = 0;  // image generations
    int32_t overlayX = 0, overlayY = 0, overlayVisible = 0, tracking = 0;
    float scaleX = 0, scaleY = 0;
    int32_t pictureLeft = 0, pictureTop = 0;
    bool keepProportions = false;
    uint8_t alpha = 0;
    bool handles = false, emphasised = false, fitting = false;
    bool frozen = false;
    friend bool operator==(const CompositeInputs&, const CompositeInputs&) = default;
};
CompositeInputs CurrentCompositeInputs(const OverlayStage& stage);

// Composes the whole picture into m_imgBack: black fill, camera frame
// stretched over it (or, its proportions kept, into CameraPictureRect with
// black bars around), missing-picture texts (drawn by `text`; none without
// it), overlay with its handles blended at its place, then the tracking step:
// searched in place without `tracker`, started on it with one (whose place
// the caller applies before the next composite, TrackingWorker::Apply). Does
// nothing while m_imgBack is empty. The pixel rows run `kernels`.
void PaintComposite(OverlayStage& stage, ITextPainter* text, TrackingWorker* tracker = nullptr,
                    const ImageKernels& kernels = ActiveKernels<ImageKernels>());
