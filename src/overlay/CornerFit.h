// The perspective fit's geometry: the homography that takes the picture's
// rectangle onto its fitted corners, which corner moves are accepted, and
// where the corners lie on the overlay's canvas.
#pragma once

#include "overlay/BuildOverlay.h"
#include "stage/OverlayStage.h"

// A 3x3 matrix, rows first, acting on (x, y, 1).
struct Homography {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// (x, y) through h; false when the point maps to or beyond the horizon.
bool MapPoint(const Homography& h, double x, double y, double& u, double& v);

// The picture's corners (top-left, top-right, bottom-right, bottom-left) in
// picture pixels: where the fit puts them, or the picture's own rectangle.
void FitCorners(const CornerFit& fit, int pictureW, int pictureH, double x[4], double y[4]);

// Whether corners make a shape the fit accepts: strictly convex, turning the
// way the picture's rectangle turns (no fold, no mirror image), not collapsed
// to a sliver, and within one picture size of the picture on every side.
bool FitAcceptable(int pictureW, int pictureH, const double x[4], const double y[4]);

// For the picture zoomed to w x h: from the fitted shape to the zoomed
// picture (layout pixels to picture pixels, both zoomed), and back. An
// inactive fit, or one whose corners are the rectangle's, is exactly the
// identity. The inverse has a positive denominator inside the shape.
Homography FitToZoomed(const CornerFit& fit, int pictureW, int pictureH, int w, int h);
Homography ZoomedToFit(const CornerFit& fit, int pictureW, int pictureH, int w, int h);

// The side of the square canvas for the fitted picture: the unfitted side
// while the fitted corners stay within the zoomed rectangle, else large
// enough for the fitted shape turned any way about the rectangle's centre.
int FittedCanvasSide(const CornerFit& fit, int pictureW, int pictureH, const OverlayGeometry& g);

// Where the picture's four corners lie on the built overlay, in overlay
// pixels; false without an overlay.
bool FitCornersOnCanvas(const OverlayStage& stage, double x[4], double y[4]);

// An overlay pixel position in picture pixels of the fitted layout (before
// the fit's warp): the inverse of the rotation and the zoom.
void CanvasToLayout(const OverlayStage& stage, double cx, double cy, double& px, double& py);

// Puts one corner (0 top-left .. 3 bottom-left) at (px, py) picture pixels;
// false, the fit unchanged, when the shape would not be accepted.
bool MoveFitCorner(OverlayStage& stage, int corner, double px, double py);

// A corner dragged toward (px, py): put there when the shape is accepted;
// else as far toward it as the shape stays accepted, straight there or
// along either axis, whichever ends nearest, so that a drag past a fold
// slides along the edge of what is allowed rather than stopping dead.
enum class CornerMove { Moved, Held, Refused };  // Held: at the edge, not where asked
CornerMove MoveFitCornerToward(OverlayStage& stage, int corner, double px, double py);
