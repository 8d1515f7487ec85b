#include "view/WholePicture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "overlay/CornerFit.h"
#include "overlay/OverlayBuildWorker.h"

namespace {

// Rounding of the turn's sine and cosine may carry a corner this far past a
// whole pixel; no pixel shows for it.
constexpr double kEdgeSlack = 1e-6;

// The box of canvas pixels that show the picture at one zoom. A canvas pixel
// shows it when its top-left point reads the zoomed picture at u in (-1, w)
// and v in (-1, h): truncation takes -1 < u < 0 to column 0. The box is
// bound by that rectangle, fitted and turned as the builder carries it: it
// holds the pixels strictly past its least corner and before its greatest.
// Invalid when the fit carries a corner over the horizon.
struct CanvasExtent {
    bool valid = false;
    int n = 0;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
};

CanvasExtent ExtentAt(int pictureW, int pictureH, float angle, const CornerFit& fit, const OverlayGeometry& g) {
    CanvasExtent e;
    e.n = FittedCanvasSide(fit, pictureW, pictureH, g);
    const Homography forward = ZoomedToFit(fit, pictureW, pictureH, g.w, g.h);
    const double u[4] = {-1.0, double(g.w), double(g.w), -1.0}, v[4] = {-1.0, -1.0, double(g.h), double(g.h)};
    for (int i = 0; i < 4; ++i) {
        double fu = 0, fv = 0, cx = 0, cy = 0;
        if (!MapPoint(forward, u[i], v[i], fu, fv)) return e;
        ZoomedToCanvas(angle, e.n, g.w, g.h, fu, fv, cx, cy);
        e.left = std::min(e.left, cx + 1.0);
        e.right = std::max(e.right, cx);
        e.top = std::min(e.top, cy + 1.0);
        e.bottom = std::max(e.bottom, cy);
    }
    e.valid = true;
    return e;
}

// The overlay's centre, on one axis, that puts the middle of [lo, hi]
// (canvas pixels of an overlay of side n) at the middle of a view of
// `size` pixels; false when the span does not fit there.
bool CentreOnAxis(double lo, double hi, int n, int size, int& centre) {
    // PlaceCentreAt puts the origin at centre - n / 2.
    const double origin = std::floor(size / 2.0 - (lo + hi) / 2.0 + 0.5);
    if (!(origin + lo >= -kEdgeSlack && origin + hi <= size + kEdgeSlack)) return false;
    centre = static_cast<int>(origin) + n / 2;
    return true;
}

// How a zoom does: too small for a pixel of the picture, too large for the
// view or for the builder, or placed whole in the view.
struct Trial {
    bool tooSmall = false;
    std::optional<WholePicturePlace> place;
};

Trial TryZoom(int pictureW, int pictureH, float angle, const CornerFit& fit, int viewW, int viewH, float zoom) {
    const OverlayGeometry g = ComputeOverlayGeometry(pictureW, pictureH, zoom);
    if (g.w <= 0 || g.h <= 0) return Trial{true, std::nullopt};
    const CanvasExtent e = ExtentAt(pictureW, pictureH, angle, fit, g);
    WholePicturePlace place{zoom, {}};
    if (!e.valid || !CanvasFits(e.n) || !CentreOnAxis(e.left, e.right, e.n, viewW, place.centre.x) ||
        !CentreOnAxis(e.top, e.bottom, e.n, viewH, place.centre.y)) {
        return {};
    }
    return Trial{false, place};
}

}  // namespace

// The extent grows with the zoom, so the largest zoom that fits is found by
// halving the range of positive floats, whose bit patterns are in the order
// of their values; a zoom too small for a pixel lies below it. The upper end
// is twice the zoom at which the picture's extent at zoom 1, scaled without
// truncation, would fill the view: well beyond it.
std::optional<WholePicturePlace> PlaceShowingWhole(int pictureW, int pictureH, float angle, const CornerFit& fit,
                                                   int viewW, int viewH) {
    if (pictureW <= 0 || pictureH <= 0 || viewW <= 0 || viewH <= 0) return std::nullopt;
    double x[4], y[4];
    FitCorners(fit, pictureW, pictureH, x, y);
    const double c = std::cos(double{angle}), s = std::sin(double{angle});
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const double u = x[i] * c + y[i] * s, v = -x[i] * s + y[i] * c;
        minX = std::min(minX, u), maxX = std::max(maxX, u);
        minY = std::min(minY, v), maxY = std::max(maxY, v);
    }
    const double upper = 2.0 * std::min(viewW / (maxX - minX), viewH / (maxY - minY));
    if (!(upper > 0.0 && upper < 1e30)) return std::nullopt;
    uint32_t lo = 0, hi = std::bit_cast<uint32_t>(static_cast<float>(upper)) + 1;
    std::optional<WholePicturePlace> best;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const Trial t = TryZoom(pictureW, pictureH, angle, fit, viewW, viewH, std::bit_cast<float>(mid));
        if (t.tooSmall || t.place) {
            lo = mid;
            if (t.place) best = t.place;
        } else {
            hi = mid;
        }
    }
    return best;
}

std::optional<WholePicturePlace> PlaceShowingWhole(const OverlayStage& stage) {
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull() || stage.m_imgBack.IsNull()) return std::nullopt;
    return PlaceShowingWhole(picture.GetWidth(), picture.GetHeight(), stage.m_fAngle, stage.m_treatment.fit,
                             stage.m_imgBack.GetWidth(), stage.m_imgBack.GetHeight());
}

bool PictureLargerThanView(const OverlayStage& stage) {
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull() || stage.m_imgBack.IsNull()) return false;
    return picture.GetWidth() > stage.m_imgBack.GetWidth() || picture.GetHeight() > stage.m_imgBack.GetHeight();
}

void MoveCentreTo(OverlayStage& stage, ClientPoint centre) {
    if (!stage.m_imgOverlay.IsNull()) {
        PlaceCentreAt(stage, centre);
        return;
    }
    const CImage& picture = stage.m_imgPicture;
    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    const int n = g.w > 0 && g.h > 0
                      ? FittedCanvasSide(stage.m_treatment.fit, picture.GetWidth(), picture.GetHeight(), g)
                      : 0;
    stage.m_nOverlayX = centre.x - n / 2;
    stage.m_nOverlayY = centre.y - n / 2;
}

BuildResult BuildCentredAt(OverlayStage& stage, OverlayBuildWorker* worker, const OverlayShape& before,
                           ClientPoint centre) {
    MoveCentreTo(stage, centre);
    const BuildResult result = BuildOrRequest(worker, stage, before);
    if (result.outcome == BuildOutcome::Built) PlaceCentreAt(stage, centre);
    return result;
}

std::optional<ClientPoint> ZoomAnchorOffCentre(const OverlayStage& stage) {
    const CImage& back = stage.m_imgBack;
    if (back.IsNull() || stage.m_imgOverlay.IsNull()) return std::nullopt;
    const int64_t viewW = back.GetWidth(), viewH = back.GetHeight();
    const ClientPoint c = CentreOf(stage);
    if (c.x >= 0 && c.x < viewW && c.y >= 0 && c.y < viewH) return std::nullopt;
    // 64-bit sums: an origin far out of the view must not wrap around.
    const int64_t ox = stage.m_nOverlayX, oy = stage.m_nOverlayY;
    const int64_t left = std::max<int64_t>(ox, 0), right = std::min(ox + stage.m_imgOverlay.GetWidth(), viewW);
    const int64_t top = std::max<int64_t>(oy, 0), bottom = std::min(oy + stage.m_imgOverlay.GetHeight(), viewH);
    if (left >= right || top >= bottom) return std::nullopt;
    return ClientPoint{static_cast<int>((left + right) / 2), static_cast<int>((top + bottom) / 2)};
}

ClientPoint CentreZoomedAbout(const OverlayStage& stage, ClientPoint anchor, float oldZoom) {
    const ClientPoint c = CentreOf(stage);
    const double ratio = double{stage.m_fZoom} / double{oldZoom};
    auto axis = [ratio](int a, int centre) {
        const double to = std::round(a + (double(centre) - a) * ratio);
        return static_cast<int>(std::clamp(to, -double(kCentreLimit), double(kCentreLimit)));
    };
    return {axis(anchor.x, c.x), axis(anchor.y, c.y)};
}
