#include "overlay/LineArtStrokes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "image/Draw.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"

namespace {

// The eight neighbours, the four beside first: a walk along a stair of
// pixels then steps onto each of them rather than past its corner.
constexpr int kStepX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int kStepY[8] = {0, 1, 0, -1, 1, 1, -1, -1};
// The same neighbours in order around the pixel, for counting its branches.
constexpr int kRingX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kRingY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// How far the stair steps are evened out, in pixels along a line either
// side, and how far a thinned path may stray from the smoothed one.
constexpr int kSmoothRadius = 3;
constexpr double kSimplifyPixels = 0.1;

// The centre-line pixels with a border of unset pixels, so that every
// pixel of the picture has eight neighbours to look at.
class LineMask {
public:
    explicit LineMask(const CImage& centres) : m_w(centres.GetWidth() + 2), m_h(centres.GetHeight() + 2) {
        m_set.assign(size_t(m_w) * m_h, 0);
        m_seen.assign(m_set.size(), 0);
        const int bytes = centres.GetBPP() / 8;
        for (int y = 0; y < centres.GetHeight(); ++y) {
            const uint8_t* p = PixelAt(centres, 0, y);
            for (int x = 0; x < centres.GetWidth(); ++x, p += bytes)
                m_set[Index(x + 1, y + 1)] = (p[0] | p[1] | p[2]) != 0;
        }
    }
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    size_t Index(int x, int y) const { return size_t(y) * m_w + x; }
    bool Set(int x, int y) const { return m_set[Index(x, y)] != 0; }
    bool Seen(int x, int y) const { return m_seen[Index(x, y)] != 0; }
    void See(int x, int y) { m_seen[Index(x, y)] = 1; }
    // A pixel where lines end or meet: other than two branches leave it.
    bool Node(int x, int y) const {
        int rises = 0;
        for (int i = 0; i < 8; ++i) {
            const int j = (i + 1) % 8;
            rises += !Set(x + kRingX[i], y + kRingY[i]) && Set(x + kRingX[j], y + kRingY[j]);
        }
        return rises != 2;
    }

private:
    int m_w, m_h;
    std::vector<uint8_t> m_set, m_seen;
};

struct Pixel {
    int x = 0, y = 0;
};

// The next pixel of a walk at `at` that came from `from`: an unseen line
// pixel, else a node other than the one it came from (where the line ends),
// else none (x = -1).
Pixel NextOnLine(const LineMask& m, Pixel at, Pixel from) {
    for (int i = 0; i < 8; ++i) {
        const int x = at.x + kStepX[i], y = at.y + kStepY[i];
        if (m.Set(x, y) && !m.Seen(x, y) && !m.Node(x, y)) return {x, y};
    }
    for (int i = 0; i < 8; ++i) {
        const int x = at.x + kStepX[i], y = at.y + kStepY[i];
        if (m.Set(x, y) && m.Node(x, y) && !(x == from.x && y == from.y)) return {x, y};
    }
    return {-1, -1};
}

// The pixels from `start` through `first` until the line ends at a node or
// runs out; those between are seen. A loop comes back to its start.
std::vector<Pixel> Walk(LineMask& m, Pixel start, Pixel first) {
    std::vector<Pixel> run{start};
    Pixel from = start, at = first;
    while (at.x >= 0) {
        run.push_back(at);
        if (m.Node(at.x, at.y) || (at.x == start.x && at.y == start.y)) break;
        m.See(at.x, at.y);
        const Pixel next = NextOnLine(m, at, from);
        from = at;
        at = next;
        // An unseen loop has no node: it ends back beside its start.
        if (at.x < 0 && run.size() > 2 && std::abs(from.x - start.x) <= 1 && std::abs(from.y - start.y) <= 1)
            at = start;
    }
    return run;
}

// Every run of a node's: one walk into each of its unseen neighbours.
void WalkFrom(LineMask& m, Pixel start, std::vector<std::vector<Pixel>>& runs) {
    m.See(start.x, start.y);
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        const Pixel next{start.x + kStepX[i], start.y + kStepY[i]};
        if (!m.Set(next.x, next.y) || m.Seen(next.x, next.y)) continue;
        runs.push_back(Walk(m, start, next));
        any = true;
    }
    if (any) return;
    for (int i = 0; i < 8; ++i)
        if (m.Set(start.x + kStepX[i], start.y + kStepY[i])) return;  // the end of a line already walked
    runs.push_back({start});                                          // a dot
}

// Stair steps evened out: each point the mean of those up to kSmoothRadius
// away along the run (fewer near an open run's ends, which stay put).
LinePath Smooth(const std::vector<Pixel>& run) {
    const int count = static_cast<int>(run.size());
    const bool loop = count > 3 && run.front().x == run.back().x && run.front().y == run.back().y;
    const int cycle = loop ? count - 1 : count;
    LinePath path(run.size());
    for (int i = 0; i < count; ++i) {
        const int reach = loop ? std::min(kSmoothRadius, (cycle - 1) / 2) : std::min({kSmoothRadius, i, count - 1 - i});
        double x = 0, y = 0;
        for (int k = -reach; k <= reach; ++k) {
            const int j = loop ? ((i + k) % cycle + cycle) % cycle : i + k;
            x += run[j].x, y += run[j].y;
        }
        // Padded pixel (x, y) is picture pixel (x - 1, y - 1), centred half a pixel in.
        path[i] = {x / (2 * reach + 1) - 0.5, y / (2 * reach + 1) - 0.5};
    }
    return path;
}

// The distance of p from the segment a-b.
double DistanceToSegment(LinePoint p, LinePoint a, LinePoint b) {
    const double ex = b.x - a.x, ey = b.y - a.y, length2 = ex * ex + ey * ey;
    const double t = length2 > 0.0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey);
}

// The points a straight piece cannot stand for within kSimplifyPixels
// (Douglas and Peucker's way), measured from the pieces themselves, so that a
// loop, whose ends meet, keeps its shape.
LinePath Simplify(const LinePath& path) {
    if (path.size() <= 2) return path;
    std::vector<uint8_t> keep(path.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<size_t, size_t>> pending{{0, path.size() - 1}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        double farthest = 0.0;
        size_t at = from;
        for (size_t i = from + 1; i < to; ++i) {
            const double d = DistanceToSegment(path[i], path[from], path[to]);
            if (d > farthest) farthest = d, at = i;
        }
        if (farthest <= kSimplifyPixels) continue;
        keep[at] = 1;
        pending.push_back({from, at});
        pending.push_back({at, to});
    }
    LinePath thinned;
    for (size_t i = 0; i < path.size(); ++i)
        if (keep[i]) thinned.push_back(path[i]);
    return thinned;
}

}  // namespace

std::vector<LinePath> TraceCentreLines(const CImage& centres) {
    std::vector<LinePath> paths;
    if (centres.IsNull() || centres.GetBPP() < 24) return paths;
    LineMask m(centres);
    std::vector<std::vector<Pixel>> runs;
    // Lines from their ends and crossings first, then the loops left over.
    for (const bool nodes : {true, false}) {
        for (int y = 1; y + 1 < m.Height(); ++y) {
            for (int x = 1; x + 1 < m.Width(); ++x) {
                if (m.Set(x, y) && !m.Seen(x, y) && m.Node(x, y) == nodes) WalkFrom(m, {x, y}, runs);
            }
        }
    }
    paths.reserve(runs.size());
    for (const auto& run : runs) paths.push_back(Simplify(Smooth(run)));
    return paths;
}

const std::vector<LinePath>& TracedCentreLines(const CImage& centres) {
    struct Traced {
        uint64_t generation = 0;
        std::vector<LinePath> paths;
    };
    thread_local Traced kept;
    if (kept.generation != centres.Generation() || centres.IsNull()) {
        kept = {};
        kept.paths = TraceCentreLines(centres);
        kept.generation = centres.Generation();
    }
    return kept.paths;
}

std::vector<LineSegment> PlaceOnCanvas(const std::vector<LinePath>& paths, const OverlayShape& shape, int pictureW,
                                       int pictureH, int zoomedW, int zoomedH, int n) {
    const double sx = double(zoomedW) / pictureW, sy = double(zoomedH) / pictureH;
    const Homography fit = ZoomedToFit(shape.treatment.fit, pictureW, pictureH, zoomedW, zoomedH);
    // Picture point to canvas, the centre of canvas pixel (x, y) at (x, y);
    // false beyond the fit's horizon.
    auto place = [&](LinePoint p, LinePoint& out) {
        double u = p.x * sx, v = p.y * sy;
        if (shape.treatment.mirrored) u = zoomedW - u;
        if (shape.treatment.flipped) v = zoomedH - v;
        if (shape.treatment.fit.active && !MapPoint(fit, u, v, u, v)) return false;
        ZoomedToCanvas(shape.angle, n, zoomedW, zoomedH, u, v, out.x, out.y);
        out.x -= 0.5, out.y -= 0.5;
        return std::isfinite(out.x) && std::isfinite(out.y);
    };
    std::vector<LineSegment> segments;
    for (const LinePath& path : paths) {
        LinePoint last{};
        bool placed = false;
        for (size_t i = 0; i < path.size(); ++i) {
            LinePoint p;
            const bool now = place(path[i], p);
            if (now && path.size() == 1) segments.push_back({p, p});
            if (now && placed) segments.push_back({last, p});
            last = p;
            placed = now;
        }
    }
    return segments;
}

namespace {

// The coverage, 0 to 255, of the pixel centred at (x, y) by segment s drawn
// `reach` - 1/2 pixels either side of it.
inline uint8_t Coverage(const LineSegment& s, double reach, double x, double y) {
    const double ex = s.b.x - s.a.x, ey = s.b.y - s.a.y, length2 = ex * ex + ey * ey;
    double dx = x - s.a.x, dy = y - s.a.y;
    if (length2 > 0.0) {
        const double t = std::clamp((dx * ex + dy * ey) / length2, 0.0, 1.0);
        dx -= t * ex;
        dy -= t * ey;
    }
    // At whole widths the reach is a whole or half number, whose squares are
    // exact: these comparisons then give what the root would, without it.
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < reach * reach)) return 0;
    if (reach >= 1.0 && d2 <= (reach - 1.0) * (reach - 1.0)) return 255;
    const double c = reach - std::sqrt(d2);
    if (!(c > 0.0)) return 0;
    if (c >= 1.0) return 255;
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

// The ink at each coverage, premultiplied, with the coverage as alpha.
using InkTable = std::array<std::array<uint8_t, 4>, 256>;
InkTable MakeInkTable(LineArtInk ink) {
    InkTable t{};
    for (unsigned a = 0; a < 256; ++a)
        t[a] = {uint8_t((ink.b * a + 127) / 255), uint8_t((ink.g * a + 127) / 255), uint8_t((ink.r * a + 127) / 255),
                uint8_t(a)};
    return t;
}

inline void Cover(uint8_t* d, uint8_t c, const InkTable& ink) {
    if (c > d[3]) std::memcpy(d, ink[c].data(), 4);
}

constexpr int kBandRows = 16;

// The rows a segment may cover, within 0 .. height - 1; false when none.
bool RowsOf(const LineSegment& s, double reach, int height, int& first, int& last) {
    if (!std::isfinite(s.a.x) || !std::isfinite(s.a.y) || !std::isfinite(s.b.x) || !std::isfinite(s.b.y)) return false;
    const double top = std::max(0.0, std::ceil(std::min(s.a.y, s.b.y) - reach));
    const double bottom = std::min(height - 1.0, std::floor(std::max(s.a.y, s.b.y) + reach));
    if (!(top <= bottom)) return false;
    first = static_cast<int>(top);
    last = static_cast<int>(bottom);
    return true;
}

// The columns of row y that segment s may cover: those within `reach` of
// the part of it that lies within `reach` of the row.
bool ColumnsOf(const LineSegment& s, double reach, int y, int width, int& first, int& last) {
    double t0 = 0.0, t1 = 1.0;
    if (s.a.y != s.b.y) {
        t0 = (y - reach - s.a.y) / (s.b.y - s.a.y);
        t1 = (y + reach - s.a.y) / (s.b.y - s.a.y);
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        if (t0 > t1) return false;
    }
    const double xa = s.a.x + t0 * (s.b.x - s.a.x), xb = s.a.x + t1 * (s.b.x - s.a.x);
    const double lo = std::max(0.0, std::floor(std::min(xa, xb) - reach));
    const double hi = std::min(width - 1.0, std::ceil(std::max(xa, xb) + reach));
    if (!(lo <= hi)) return false;
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return true;
}

}  // namespace

// The rows go in bands of kBandRows, one band to a thread at a time, each
// with the segments that reach into it; within a row a segment visits only
// the columns it may cover. Each pixel keeps its greatest coverage, which no
// order of the segments changes.
void DrawLineSegments(const std::vector<LineSegment>& segments, double width, LineArtInk ink, CImage& overlay) {
    const int w = overlay.GetWidth(), h = overlay.GetHeight();
    if (segments.empty() || w <= 0 || h <= 0) return;
    const double reach = width / 2 + 0.5;
    const int bands = (h + kBandRows - 1) / kBandRows;
    std::vector<std::vector<int>> inBand(bands);
    for (size_t i = 0; i < segments.size(); ++i) {
        int first = 0, last = 0;
        if (!RowsOf(segments[i], reach, h, first, last)) continue;
        for (int b = first / kBandRows; b <= last / kBandRows; ++b) inBand[b].push_back(static_cast<int>(i));
    }
    const InkTable table = MakeInkTable(ink);
    uint8_t* bits = overlay.GetBits();
    const int64_t pitch = overlay.GetPitch();
#pragma omp parallel for schedule(dynamic)
    for (int b = 0; b < bands; ++b) {
        const int top = b * kBandRows, bottom = std::min(h, top + kBandRows) - 1;
        for (const int i : inBand[b]) {
            const LineSegment& s = segments[i];
            int first = 0, last = 0;
            RowsOf(s, reach, h, first, last);
            for (int y = std::max(first, top); y <= std::min(last, bottom); ++y) {
                int x0 = 0, x1 = 0;
                if (!ColumnsOf(s, reach, y, w, x0, x1)) continue;
                uint8_t* row = bits + y * pitch;
                for (int x = x0; x <= x1; ++x) Cover(row + 4 * int64_t{x}, Coverage(s, reach, x, y), table);
            }
        }
    }
}

void DrawLineSegmentsPlain(const std::vector<LineSegment>& segments, double width, LineArtInk ink, CImage& overlay) {
    const double reach = width / 2 + 0.5;
    const InkTable table = MakeInkTable(ink);
    for (int y = 0; y < overlay.GetHeight(); ++y) {
        uint8_t* row = overlay.GetBits() + int64_t{y} * overlay.GetPitch();
        for (int x = 0; x < overlay.GetWidth(); ++x) {
            for (const LineSegment& s : segments) Cover(row + 4 * int64_t{x}, Coverage(s, reach, x, y), table);
        }
    }
}
