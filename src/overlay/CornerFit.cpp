/*
 * Turns the four corners of a perspective fit into homographies and canvas positions, and moves
 * those corners under a test of shape. Corners are stored in picture pixels; code that works on
 * the zoomed picture scales them by zoomed size over picture size first, and rotation comes after
 * the fit. An inactive fit stands for the picture's own rectangle throughout. Both ways of moving
 * a corner write the fit through MoveFitCorner, which stores nothing that FitAcceptable refuses.
 */
#include "overlay/CornerFit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A fitted shape's turns must each keep this share of the picture's area:
// anything thinner is a sliver whose warp says nothing.
constexpr double kMinTurnShare = 0.01;

// Compares without tolerance: corners a hair off the rectangle count as a real fit and get a
// solved homography.
bool IsRectangle(const double x[4], const double y[4], int pictureW, int pictureH) {
    return x[0] == 0 && y[0] == 0 && x[1] == pictureW && y[1] == 0 && x[2] == pictureW && y[2] == pictureH &&
           x[3] == 0 && y[3] == pictureH;
}

// The homography taking the four points `from` onto the four points `to`.
Homography Solve(const cv::Point2f from[4], const cv::Point2f to[4]) {
    // OpenCV gives a 3x3 matrix of doubles whose last element is 1. That scaling does not make the
    // denominator positive where the caller needs it, so callers check the sign themselves.
    const cv::Mat m = cv::getPerspectiveTransform(from, to);
    Homography h;
    for (int i = 0; i < 9; ++i) h.m[i] = m.at<double>(i / 3, i % 3);
    return h;
}

// Index i is the same corner in both arrays, clockwise from the top-left, because Solve pairs
// points by index.
struct Zoomed {
    cv::Point2f rect[4], fitted[4];
};

Zoomed ZoomedCorners(const CornerFit& fit, int pictureW, int pictureH, int w, int h) {
    double x[4], y[4];
    FitCorners(fit, pictureW, pictureH, x, y);
    const double fx = double(w) / pictureW, fy = double(h) / pictureH;
    Zoomed z;
    z.rect[0] = {0.0f, 0.0f};
    z.rect[1] = {float(w), 0.0f};
    z.rect[2] = {float(w), float(h)};
    z.rect[3] = {0.0f, float(h)};
    // A 400 pixel wide picture zoomed to 200 has fx = 0.5, so a corner at x = 100 lands at 50.
    for (int i = 0; i < 4; ++i) z.fitted[i] = {float(x[i] * fx), float(y[i] * fy)};
    return z;
}

bool Identity(const CornerFit& fit, int pictureW, int pictureH) {
    return !fit.active || IsRectangle(fit.x, fit.y, pictureW, pictureH);
}

}  // namespace

bool MapPoint(const Homography& h, double x, double y, double& u, double& v) {
    const double* m = h.m;
    const double den = (m[6] * x + m[7] * y) + m[8];
    // Written as a negation so that a NaN denominator fails too. On failure u and v are left
    // untouched.
    if (!(den > 0.0)) return false;
    u = ((m[0] * x + m[1] * y) + m[2]) / den;
    v = ((m[3] * x + m[4] * y) + m[5]) / den;
    return true;
}

void FitCorners(const CornerFit& fit, int pictureW, int pictureH, double x[4], double y[4]) {
    if (fit.active) {
        std::copy(fit.x, fit.x + 4, x);
        std::copy(fit.y, fit.y + 4, y);
        return;
    }
    const double w = pictureW, h = pictureH;
    const double rx[4] = {0, w, w, 0}, ry[4] = {0, 0, h, h};
    std::copy(rx, rx + 4, x);
    std::copy(ry, ry + 4, y);
}

bool FitAcceptable(int pictureW, int pictureH, const double x[4], const double y[4]) {
    const double w = pictureW, h = pictureH;
    for (int i = 0; i < 4; ++i) {
        // A picture 400 wide allows x from -400 to 800. The negated form also refuses NaN.
        if (!(x[i] >= -w && x[i] <= 2 * w && y[i] >= -h && y[i] <= 2 * h)) return false;
    }
    // With y growing downwards the rectangle turns clockwise: every cross
    // product of consecutive edges is positive, and large enough.
    const double least = kMinTurnShare * w * h;
    // Four turns the same way, each under 180 degrees, add up to exactly one full circle, so the
    // outline cannot cross itself either.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        const double ax = x[j] - x[i], ay = y[j] - y[i], bx = x[k] - x[j], by = y[k] - y[j];
        if (!(ax * by - ay * bx > least)) return false;
    }
    return true;
}

Homography FitToZoomed(const CornerFit& fit, int pictureW, int pictureH, int w, int h) {
    if (Identity(fit, pictureW, pictureH)) return {};
    const Zoomed z = ZoomedCorners(fit, pictureW, pictureH, w, h);
    Homography inv = Solve(z.fitted, z.rect);
    // Any multiple of a homography maps alike; the one chosen is positive
    // inside the shape, where the warp reads the picture.
    double cx = 0, cy = 0;
    for (const cv::Point2f& p : z.fitted) cx += p.x / 4.0, cy += p.y / 4.0;
    // The mean of the corners lies inside a convex shape, and the denominator keeps one sign
    // there, so testing this one point settles the sign for the whole inside.
    if ((inv.m[6] * cx + inv.m[7] * cy) + inv.m[8] < 0.0) {
        for (double& e : inv.m) e = -e;
    }
    return inv;
}

Homography ZoomedToFit(const CornerFit& fit, int pictureW, int pictureH, int w, int h) {
    if (Identity(fit, pictureW, pictureH)) return {};
    const Zoomed z = ZoomedCorners(fit, pictureW, pictureH, w, h);
    Homography fwd = Solve(z.rect, z.fitted);
    // The rectangle's centre serves as the inside point here. MapPoint refuses denominators that
    // are not above zero, so a wrong sign would lose the whole picture.
    if ((fwd.m[6] * (w / 2.0) + fwd.m[7] * (h / 2.0)) + fwd.m[8] < 0.0) {
        for (double& e : fwd.m) e = -e;
    }
    return fwd;
}

int FittedCanvasSide(const CornerFit& fit, int pictureW, int pictureH, const OverlayGeometry& g) {
    if (Identity(fit, pictureW, pictureH)) return g.n;
    double x[4], y[4];
    FitCorners(fit, pictureW, pictureH, x, y);
    const double fx = double(g.w) / pictureW, fy = double(g.h) / pictureH;
    bool within = true;
    double reach = 0;
    for (int i = 0; i < 4; ++i) {
        const double u = x[i] * fx, v = y[i] * fy;
        within = within && u >= 0 && u <= g.w && v >= 0 && v <= g.h;
        // NOLINTNEXTLINE(bugprone-integer-division): the canvas centres the picture on whole pixels
        reach = std::max(reach, std::hypot(u - g.w / 2, v - g.h / 2));
    }
    if (within) return g.n;
    // Turning the shape keeps each corner's distance from the centre, so twice the farthest one
    // suffices, plus a pixel each side. For 400 x 300 with a corner pulled to (-100, -50), the
    // reach is 360.6 and the side 724.
    const double side = 2.0 * std::ceil(reach) + 2.0;
    // The comparison comes before the cast because converting a double beyond int's range is
    // undefined.
    return side < 2147483647.0 ? std::max(g.n, static_cast<int>(side)) : INT32_MAX;
}

bool FitCornersOnCanvas(const OverlayStage& stage, double x[4], double y[4]) {
    const CImage& picture = stage.m_imgPicture;
    if (stage.m_imgOverlay.IsNull() || picture.IsNull()) return false;
    const int pw = picture.GetWidth(), ph = picture.GetHeight();
    const OverlayGeometry g = ComputeOverlayGeometry(pw, ph, stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) return false;
    FitCorners(stage.m_treatment.fit, pw, ph, x, y);
    const double fx = double(g.w) / pw, fy = double(g.h) / ph;
    for (int i = 0; i < 4; ++i) {
        // The scaled products are computed before the call, so the same elements can take the
        // results. The canvas is square, so its width alone gives the side.
        ZoomedToCanvas(stage.m_fAngle, stage.m_imgOverlay.GetWidth(), g.w, g.h, x[i] * fx, y[i] * fy, x[i], y[i]);
    }
    return true;
}

void CanvasToLayout(const OverlayStage& stage, double cx, double cy, double& px, double& py) {
    const int pw = stage.m_imgPicture.GetWidth(), ph = stage.m_imgPicture.GetHeight();
    const OverlayGeometry g = ComputeOverlayGeometry(pw, ph, stage.m_fZoom);
    double u = 0, v = 0;
    CanvasToZoomed(stage.m_fAngle, stage.m_imgOverlay.GetWidth(), g.w, g.h, cx, cy, u, v);
    // Undoes the zoom: with 400 pixels zoomed to 200, u = 50 gives px = 100. An empty zoomed size
    // gives 0 instead of a division by zero.
    px = g.w > 0 ? u * pw / g.w : 0.0;
    py = g.h > 0 ? v * ph / g.h : 0.0;
}

bool MoveFitCorner(OverlayStage& stage, int corner, double px, double py) {
    if (corner < 0 || corner > 3 || stage.m_imgPicture.IsNull()) return false;
    const int pw = stage.m_imgPicture.GetWidth(), ph = stage.m_imgPicture.GetHeight();
    double x[4], y[4];
    // Works on a copy, so a refusal leaves the stage alone. On an inactive fit the other three
    // corners come from the rectangle, and the first accepted move stores all four.
    FitCorners(stage.m_treatment.fit, pw, ph, x, y);
    x[corner] = px;
    y[corner] = py;
    if (!FitAcceptable(pw, ph, x, y)) return false;
    stage.m_treatment.fit.active = true;
    std::copy(x, x + 4, stage.m_treatment.fit.x);
    std::copy(y, y + 4, stage.m_treatment.fit.y);
    return true;
}

namespace {
// The accepted place nearest `to` on the segment from the corner's place
// `from` (accepted): a bisection, to well under a picture pixel.
bool LastAcceptedOnSegment(const OverlayStage& stage, int corner, const double from[2], const double to[2],
                           double out[2]) {
    const int pw = stage.m_imgPicture.GetWidth(), ph = stage.m_imgPicture.GetHeight();
    double x[4], y[4];
    FitCorners(stage.m_treatment.fit, pw, ph, x, y);
    // Share lo is always an accepted place, beginning with `from` itself. With three corners
    // fixed, each test in FitAcceptable is linear in the fourth, so the accepted part of the
    // segment is one unbroken stretch and halving finds its end. After 24 halvings the error is at
    // most 1/16777216 of the segment.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 24; ++i) {
        const double t = (lo + hi) / 2;
        x[corner] = from[0] + (to[0] - from[0]) * t;
        y[corner] = from[1] + (to[1] - from[1]) * t;
        (FitAcceptable(pw, ph, x, y) ? lo : hi) = t;
    }
    if (lo == 0.0) return false;
    out[0] = from[0] + (to[0] - from[0]) * lo;
    out[1] = from[1] + (to[1] - from[1]) * lo;
    return true;
}
}  // namespace

CornerMove MoveFitCornerToward(OverlayStage& stage, int corner, double px, double py) {
    if (MoveFitCorner(stage, corner, px, py)) return CornerMove::Moved;
    // The failed move may mean a bad index or no picture, not just a refused shape; this must be
    // ruled out before corner indexes the arrays.
    if (corner < 0 || corner > 3 || stage.m_imgPicture.IsNull()) return CornerMove::Refused;
    double x[4], y[4];
    FitCorners(stage.m_treatment.fit, stage.m_imgPicture.GetWidth(), stage.m_imgPicture.GetHeight(), x, y);
    double at[2] = {x[corner], y[corner]};
    double distance = std::hypot(at[0] - px, at[1] - py);
    bool moved = false;
    // Straight toward the pointer or along an axis, from the place reached,
    // a few times over: the corner runs along the edge it meets.
    for (int pass = 0; pass < 3; ++pass) {
        const double from[2] = {at[0], at[1]};
        // With an unfitted 400 x 300 picture, corner 0 dragged to (500, 0) stops just short of x =
        // 396, where the turn at the top-right, 300 * (400 - x), falls to the limit of 1200.
        const double targets[3][2] = {{px, py}, {px, from[1]}, {from[0], py}};
        bool nearer = false;
        for (const auto& to : targets) {
            double reached[2];
            if (!LastAcceptedOnSegment(stage, corner, from, to, reached)) continue;
            const double d = std::hypot(reached[0] - px, reached[1] - py);
            // The margin keeps rounding noise from counting as progress. Since distance starts at
            // the corner's present place, a held corner never ends farther from the pointer.
            if (d < distance - 1e-6) {
                distance = d;
                at[0] = reached[0];
                at[1] = reached[1];
                nearer = true;
            }
        }
        if (!nearer) break;
        moved = true;
    }
    // The stage is first written here, so every search above saw the same three other corners.
    if (!moved || !MoveFitCorner(stage, corner, at[0], at[1])) return CornerMove::Refused;
    return CornerMove::Held;
}
