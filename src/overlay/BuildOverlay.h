// Turns the loaded picture into the overlay: zoomed, rotated about its centre
// onto a square canvas, keyed (near-black pixels transparent by default).
#pragma once

#include <cstdint>

#include "common/Dialogs.h"
#include "image/CImage.h"
#include "overlay/OverlayKernels.h"
#include "stage/OverlayShape.h"
#include "stage/OverlayStage.h"

inline constexpr char kLogOverlayUnset[] = "画像設定不可\n";
inline constexpr char kMsgWorkAreaFailed[] = "作業領域の確保に失敗しました";
inline constexpr char kMsgOverlayUpdateFailed[] = "重ね画像の更新に失敗しました";

// Channels at or below this value on all three colours are keyed out by the
// black key; at or above 255 minus it, by the white key.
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

// What became of a build: Built; Unchanged without a picture or with a zoom
// too small for any pixel (nothing touched); Failed at one of the steps
// below, with the overlay left as it was unless creating the overlay or its
// scratch image itself failed. Pending: handed to the build worker.
enum class BuildOutcome { Built, Unchanged, Failed, Pending };

// The step that stopped a build, each with its message.
enum class BuildStep {
    None,
    ZoomedSize,     // no pixel at this zoom: the debug line alone
    ZoomedPicture,  // the stretch of the picture, its copy or its look: the work area's box
    Canvas,         // the turned picture's canvas: the work area's box
    Overlay,        // the overlay, or its size bound: the overlay's box
    Scratch,        // the overlay's scratch image: the overlay's box
};

struct BuildResult {
    BuildOutcome outcome = BuildOutcome::Unchanged;
    BuildStep failed = BuildStep::None;
    // The failed step's text: an error box's, or for the zoomed size the
    // debug line's; null for none.
    const char* Message() const;
};

// The images a build replaces, and the look's picture it keeps for the next
// build (made again only for another picture, look or colour): the stage's,
// or those of a build off the user-interface thread.
struct OverlayImages {
    CImage& overlay;
    CImage& scratch;
    CImage& look;
    uint64_t& lookKey;
};
OverlayImages ImagesOf(OverlayStage& stage);

// Builds the overlay and its scratch image from `picture` in `shape`: zoomed,
// turned over, fitted, rotated, keyed and with its grid, every image made by
// `allocator` (null: the plain heap). The colours go through the look, then
// the inversion, then the key, so that the white key removes the paper of an
// inverted dark drawing. The overlay's colours are premultiplied by its
// alpha, as the blend takes them; the black key alone leaves its keyed-out
// near-black colours in place, as it always has (the blend adds them faintly).
// It shows and logs nothing: the caller tells of a failure with ReportBuild.
// The rows run `kernels`.
BuildResult BuildOverlay(const CImage& picture, const OverlayShape& shape, ImageAllocator* allocator,
                         const OverlayImages& images, const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());

// Tells of a build's failed step: its error box through `dialogs`, and for
// the zoomed size the debug line alone. With no `dialogs` (work no one is
// there to answer, such as the tracking step's builds at every frame) the
// box's text goes to the debug log instead. Callers call it where the build
// returned, so that its box keeps its place among the program's others.
void ReportBuild(const BuildResult& result, IDialogs* dialogs, Log* log);

// The build of the stage's picture in its present shape into its own
// images, counted in m_view.overlayBuilds when it succeeds. Nothing is reported.
BuildResult BuildStageOverlay(OverlayStage& stage, const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());
// The same, reported through `dialogs` and the stage's log; true when built.
bool BuildOverlay(OverlayStage& stage, IDialogs& dialogs,
                  const OverlayKernels& kernels = ActiveKernels<OverlayKernels>());
