// Showing the whole picture: the zoom and place that fit it into the view,
// the hint for a picture opened larger than the view, and the point the zoom
// keys zoom about.
#pragma once

#include <optional>

#include "overlay/BuildOverlay.h"
#include "stage/OverlayShape.h"
#include "stage/OverlayStage.h"

class OverlayBuildWorker;

// Over the view when a picture opens larger than the view and is not fitted.
inline constexpr char kTextFitHint[] = "画面に合わせるには F キー";

struct WholePicturePlace {
    float zoom = 1.0f;
    ClientPoint centre;  // the overlay's centre, as CentreOf gives it
};

// The largest zoom at which the picture, turned by `angle` and fitted as
// `fit` says, lies whole inside a view of viewW x viewH pixels and has an
// overlay the builder accepts, with the overlay's centre that puts the
// middle of the picture's extent at the middle of the view. None when no
// zoom shows a pixel of it there (an empty view).
std::optional<WholePicturePlace> PlaceShowingWhole(int pictureW, int pictureH, float angle, const CornerFit& fit,
                                                   int viewW, int viewH);
// The same for the stage's picture, angle and fit in its back buffer; none
// without a picture or a back buffer.
std::optional<WholePicturePlace> PlaceShowingWhole(const OverlayStage& stage);

// Whether the stage's picture at its own size is wider or taller than the view.
bool PictureLargerThanView(const OverlayStage& stage);

// The overlay's centre put at `centre`: the shown overlay moved there, or,
// with none shown, the origin put where the centre of the overlay the stage's
// shape builds will be. A build off the user-interface thread keeps the
// centre of the overlay shown, so this is where it comes in place.
void MoveCentreTo(OverlayStage& stage, ClientPoint centre);

// The stage's overlay built in its present shape with its centre at
// `centre`, at once or off this thread as BuildOrRequest decides; the
// caller reports the result.
BuildResult BuildCentredAt(OverlayStage& stage, OverlayBuildWorker* worker, const OverlayShape& before,
                           ClientPoint centre);

// The point a zoom key zooms about when it is not the overlay's centre: the
// middle of the part of the overlay inside the view, while the centre lies
// outside the view. None (the centre) while the centre is inside, without a
// back buffer, or when no part of the overlay is inside.
std::optional<ClientPoint> ZoomAnchorOffCentre(const OverlayStage& stage);

// Where the overlay's centre goes when the zoom changes from `oldZoom` to
// the stage's about `anchor`: the picture's point under the anchor stays
// there.
ClientPoint CentreZoomedAbout(const OverlayStage& stage, ClientPoint anchor, float oldZoom);
