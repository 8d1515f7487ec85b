// Turns the loaded picture into the overlay: zoomed, rotated about its centre
// onto a square canvas, near-black pixels keyed to transparent.
#pragma once

#include <cstdint>

#include "common/Dialogs.h"
#include "image/CImage.h"
#include "overlay/OverlayKernels.h"
#include "stage/OverlayStage.h"

inline constexpr char kLogOverlayUnset[] = "画像設定不可\n";
inline constexpr char kMsgWorkAreaFailed[] = "作業領域の確保に失敗しました";
inline constexpr char kMsgOverlayUpdateFailed[] = "重ね画像の更新に失敗しました";

// Channels at or below this value on all three colours are keyed out.
inline constexpr int kKeyThreshold = 10;

struct OverlayGeometry {
    int w = 0, h = 0;  // zoomed size
    int n = 0;         // side of the square canvas
};

// w = trunc(W * zoom), h likewise, N = trunc(sqrt(w^2 + h^2)), all in double.
OverlayGeometry ComputeOverlayGeometry(int pictureW, int pictureH, float zoom);

// Where a point of the w x h zoomed picture (in zoomed pixels from its
// top-left corner, not necessarily whole) lies on the n x n canvas turned by
// `angle`, as the rotation places it: the canvas pixel nearest to (x, y)
// shows the zoomed pixels on either side of the point.
void ZoomedToCanvas(float angle, int n, int w, int h, double u, double v, double& x, double& y);
// The rotation's own formula, without truncation: the zoomed-picture point
// that canvas point (x, y) reads.
void CanvasToZoomed(float angle, int n, int w, int h, double x, double y, double& u, double& v);

// Whether an n x n overlay fits the image size bound, with its scratch image.
bool CanvasFits(int n);
// Whether a picture of this size has an overlay at zoom 1 within every
// bound the builder checks: one that fails can never be shown.
bool PictureCanMakeOverlay(int pictureW, int pictureH);

// Rebuilds m_imgOverlay and m_imgOverlayWork from m_imgPicture, m_fZoom,
// m_fAngle and the perspective fit. False, with the state described at each
// step, when it cannot. The rows run `kernels`.
bool BuildOverlay(OverlayStage& stage, IDialogs& dialogs,
                  const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());

// The same build, telling why it did not build: Unchanged without a picture
// or with a zoom too small for any pixel (no box, nothing touched); Failed
// after a box, with the overlay left as it was unless creating the overlay
// or its scratch image itself failed. Pending: handed to the build worker.
enum class BuildOutcome { Built, Unchanged, Failed, Pending };
BuildOutcome TryBuildOverlay(OverlayStage& stage, IDialogs& dialogs,
                             const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());
// The same from a picture other than the stage's own: the stage gives the
// shape and takes the results.
BuildOutcome TryBuildOverlayFrom(const CImage& picture, OverlayStage& stage, IDialogs& dialogs,
                                 const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());
