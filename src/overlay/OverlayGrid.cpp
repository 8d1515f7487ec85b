#include "overlay/OverlayGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ToInt.h"
#include "overlay/CornerFit.h"

namespace {

// The grid: a light line one pixel wide between two dark ones, so that it
// shows on dark and light pictures alike. It is drawn into the overlay
// opaque, keyed-out parts included, so the view blends it at the overlay's
// opacity and it moves, turns and zooms with the overlay.
constexpr uint8_t kGridLight = 230, kGridDark = 30;
// Steps along a line, at most: beyond the diagonal of any canvas.
constexpr int kMaxGridSteps = 1 << 20;

struct GridSegment {
    double x0, y0, x1, y1;  // canvas pixels
};

// The grid's lines on the n x n canvas: every spacing from the picture's own
// top-left corner (turned over with the picture), along both sides, carried
// by the zoom, the fit and the rotation. The fit keeps lines straight, so
// their ends carry them.
std::vector<GridSegment> GridSegments(const OverlayShape& shape, const CImage& picture, const OverlayGeometry& g,
                                      int n) {
    const int pw = picture.GetWidth(), ph = picture.GetHeight();
    std::vector<GridSegment> lines;
    if (shape.treatment.gridDivisions <= 0) return lines;
    const double spacing = double(std::max(pw, ph)) / shape.treatment.gridDivisions;
    const double fx = double(g.w) / pw, fy = double(g.h) / ph;
    const Homography fit = ZoomedToFit(shape.treatment.fit, pw, ph, g.w, g.h);
    auto toCanvas = [&](double px, double py, double& x, double& y) {
        double u = px * fx, v = py * fy;
        if (shape.treatment.mirrored) u = g.w - u;
        if (shape.treatment.flipped) v = g.h - v;
        MapPoint(fit, u, v, u, v);
        ZoomedToCanvas(shape.angle, n, g.w, g.h, u, v, x, y);
    };
    auto add = [&](double px0, double py0, double px1, double py1) {
        GridSegment s{};
        toCanvas(px0, py0, s.x0, s.y0);
        toCanvas(px1, py1, s.x1, s.y1);
        lines.push_back(s);
    };
    for (int k = 0; k * spacing <= pw + 1e-9; ++k) add(k * spacing, 0, k * spacing, ph);
    for (int k = 0; k * spacing <= ph + 1e-9; ++k) add(0, k * spacing, pw, k * spacing);
    return lines;
}

void SetGridPixel(CImage& overlay, int x, int y, uint8_t value) {
    if (x < 0 || y < 0 || x >= overlay.GetWidth() || y >= overlay.GetHeight()) return;
    uint8_t* p = PixelAt(overlay, x, y);
    p[0] = p[1] = p[2] = value;
    p[3] = 255;
}

// One line: the pixel nearest to each step along its longer extent, with the
// dark edges beside it across the line (drawn first, under every light line).
void DrawGridSegment(CImage& overlay, const GridSegment& s, bool edges) {
    // An angle or a fit that is not finite leaves no line to draw.
    if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) || !std::isfinite(s.y1)) return;
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const bool wide = std::fabs(dx) >= std::fabs(dy);
    const int steps = TruncToInt(std::ceil(std::max(std::fabs(dx), std::fabs(dy))), 1, kMaxGridSteps);
    // Places are held two pixels outside the overlay, where neither a line
    // nor its edges beside it show.
    const int w = overlay.GetWidth(), h = overlay.GetHeight();
    for (int i = 0; i <= steps; ++i) {
        const int x = TruncToInt(std::round(s.x0 + dx * i / steps), -2, w + 1);
        const int y = TruncToInt(std::round(s.y0 + dy * i / steps), -2, h + 1);
        if (!edges) {
            SetGridPixel(overlay, x, y, kGridLight);
        } else if (wide) {
            SetGridPixel(overlay, x, y - 1, kGridDark);
            SetGridPixel(overlay, x, y + 1, kGridDark);
        } else {
            SetGridPixel(overlay, x - 1, y, kGridDark);
            SetGridPixel(overlay, x + 1, y, kGridDark);
        }
    }
}

}  // namespace

void DrawGrid(const OverlayShape& shape, const CImage& picture, const OverlayGeometry& g, CImage& overlay) {
    const std::vector<GridSegment> lines = GridSegments(shape, picture, g, overlay.GetWidth());
    for (const bool edges : {true, false}) {
        for (const GridSegment& s : lines) DrawGridSegment(overlay, s, edges);
    }
}
