#include "overlay/BuildOverlay.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/Log.h"
#include "image/Draw.h"
#include "image/Stretch.h"
#include "overlay/CornerFit.h"
#include "overlay/LineArtStrokes.h"
#include "overlay/OverlayGrid.h"
#include "overlay/OverlayRows.h"
#include "overlay/PictureLook.h"

using overlay_rows::Turn;
using overlay_rows::Warp;
using overlay_rows::ZoomedView;

namespace {

Turn MakeTurn(float angle, int n, int w, int h) {
    Turn t;
    t.c = static_cast<float>(std::cos(static_cast<double>(angle)));
    t.s = static_cast<float>(std::sin(static_cast<double>(angle)));
    t.n = n;
    t.centre = n / 2;
    t.w = w;
    t.h = h;
    t.cw = w / 2;
    t.ch = h / 2;
    return t;
}

// Whether canvas pixel (x, y) reads inside the zoomed picture, by the exact formula.
bool Inside(const Turn& t, int x, int y) {
    const double c = t.c, s = t.s, dx = x - t.centre, dy = y - t.centre;
    const double px = (dx * c - dy * s) + t.cw, py = (dx * s + dy * c) + t.ch;
    // Truncation toward zero: (-1, limit) is exactly the columns 0 .. limit - 1.
    return px > -1.0 && px < t.w && py > -1.0 && py < t.h;
}

// Narrows [lo, hi) to the columns where a * dx + k may lie in (-1, limit),
// with two columns to spare for rounding. When a is 0 the value is k exactly,
// as the formula forms it, and the answer is all or nothing.
void ClipToSource(double a, double k, int limit, int centre, int& lo, int& hi) {
    if (a == 0.0) {
        if (!(k > -1.0 && k < limit)) hi = lo;
        return;
    }
    double first = (-1.0 - k) / a, last = (limit - k) / a;
    if (a < 0.0) std::swap(first, last);
    const double from = std::floor(first) + centre - 2.0, to = std::ceil(last) + centre + 3.0;
    if (from > lo) lo = from >= hi ? hi : static_cast<int>(from);
    if (to < hi) hi = to <= lo ? lo : static_cast<int>(to);
}

struct Span {
    int lo = 0, hi = 0;
};

// The columns of canvas row y that read inside the zoomed picture. Along a row
// both source coordinates are monotonic in x (rounding and truncation keep the
// order), so these columns are one run: found roughly, then trimmed by the
// exact formula. The neighbours of the run are checked too; should they read
// inside, the row is scanned pixel by pixel instead.
Span SourceSpan(const Turn& t, int y) {
    const double c = t.c, s = t.s, dy = y - t.centre;
    Span r{0, t.n};
    ClipToSource(c, -(dy * s) + t.cw, t.w, t.centre, r.lo, r.hi);
    ClipToSource(s, dy * c + t.ch, t.h, t.centre, r.lo, r.hi);
    while (r.lo < r.hi && !Inside(t, r.lo, y)) ++r.lo;
    while (r.hi > r.lo && !Inside(t, r.hi - 1, y)) --r.hi;
    const bool exact = r.lo == r.hi || ((r.lo == 0 || !Inside(t, r.lo - 1, y)) && (r.hi == t.n || !Inside(t, r.hi, y)));
    if (!exact) {
        r = Span{0, t.n};
        while (r.lo < r.hi && !Inside(t, r.lo, y)) ++r.lo;
        while (r.hi > r.lo && !Inside(t, r.hi - 1, y)) --r.hi;
    }
    return r;
}

// The key of one build: which keyed kernels run, with what inversion.
struct KeyChoice {
    int key = OverlayKeyBlack;
    uint32_t invert = 0;
};

// One overlay row: the run that reads the picture is gathered and keyed, the
// rest is black and transparent, all four bytes 0. `off` holds n offsets.
void TurnAndKeyRow(const Turn& t, const ZoomedView& z, int y, int32_t* off, uint8_t* dst, const OverlayKernels& k,
                   const KeyChoice& key) {
    const Span r = SourceSpan(t, y);
    std::memset(dst, 0, 4 * static_cast<size_t>(r.lo));
    k.sourceOffsets(t, z, y, r.lo, r.hi, off);
    k.keyGather[key.key](z.base, off, dst, r.lo, r.hi, key.invert);
    std::memset(dst + 4 * int64_t{r.hi}, 0, 4 * static_cast<size_t>(t.n - r.hi));
}

}  // namespace

void CanvasToZoomed(float angle, int n, int w, int h, double x, double y, double& u, double& v) {
    const Turn t = MakeTurn(angle, n, w, h);
    const double c = t.c, s = t.s, dx = x - t.centre, dy = y - t.centre;
    u = (dx * c - dy * s) + t.cw;
    v = (dx * s + dy * c) + t.ch;
}

// The rotation's formula solved for the canvas point: its rows of cos and
// sin are orthogonal, so the inverse is the transpose.
void ZoomedToCanvas(float angle, int n, int w, int h, double u, double v, double& x, double& y) {
    const Turn t = MakeTurn(angle, n, w, h);
    const double c = t.c, s = t.s, du = u - t.cw, dv = v - t.ch;
    x = t.centre + du * c + dv * s;
    y = t.centre - du * s + dv * c;
}

OverlayGeometry ComputeOverlayGeometry(int pictureW, int pictureH, float zoom) {
    OverlayGeometry g;
    const double wd = static_cast<double>(pictureW) * static_cast<double>(zoom);
    const double hd = static_cast<double>(pictureH) * static_cast<double>(zoom);
    // Values beyond int range cannot make an image; keep them as failures.
    g.w = std::fabs(wd) < 2147483647.0 ? static_cast<int>(wd) : (wd > 0 ? INT32_MAX : 0);
    g.h = std::fabs(hd) < 2147483647.0 ? static_cast<int>(hd) : (hd > 0 ? INT32_MAX : 0);
    if (g.w > 0 && g.h > 0) {
        const double side = std::sqrt(std::pow(static_cast<double>(g.w), 2.0) +
                                      std::pow(static_cast<double>(g.h), 2.0));
        g.n = side < 2147483647.0 ? static_cast<int>(side) : INT32_MAX;
    }
    return g;
}

namespace {

// Fills rows[h] and cols[w] with the offsets of the w x h stretch of source,
// whose pixels hold blue, green, red first (24 or 32 bits).
ZoomedView ZoomTables(const CImage& source, int w, int h, int32_t* rows, int32_t* cols) {
    const uint8_t* base = source.GetStorage();
    const int64_t sw = source.GetWidth(), sh = source.GetHeight(), bytes = source.GetBPP() / 8;
    for (int y = 0; y < h; ++y) {
        rows[y] = static_cast<int32_t>((source.GetBits() + (int64_t{y} * sh / h) * source.GetPitch()) - base);
    }
    for (int x = 0; x < w; ++x) cols[x] = static_cast<int32_t>(bytes * (int64_t{x} * sw / w));
    return ZoomedView{base, rows, cols};
}

// The shape's key for the image the builder reads: the alpha key copies a
// source with alpha, premultiplied and inverted already (PictureForLook), and
// shows one without alpha opaque; a key out of range is the black key.
KeyChoice KeyFor(const OverlayShape& shape, const CImage& source) {
    KeyChoice k;
    k.key = shape.treatment.key >= 0 && shape.treatment.key < kOverlayKeys ? shape.treatment.key : OverlayKeyBlack;
    if (k.key == OverlayKeyAlpha && !(source.GetBPP() == 32 && source.HasAlpha())) k.key = OverlayKeyNone;
    k.invert = shape.treatment.invert && k.key != OverlayKeyAlpha ? kInvertColours : 0;
    return k;
}

// Whether a w x h 24-bit image fits the image size bound.
bool Fits24(int w, int h) {
    const int64_t stride = CImage::StrideFor(24, w);
    return stride >= 0 && stride * h <= CImage::kMaxBytes;
}

// Rotation and key in one pass over the overlay's rows, each thread with its
// own row of source offsets in `offsetRows`.
void TurnAndKey(const Turn& t, const ZoomedView& z, CImage& offsetRows, CImage& overlay, const OverlayKernels& k,
                const KeyChoice& key) {
    uint8_t* out = overlay.GetBits();
    const int64_t pitch = overlay.GetPitch();
#pragma omp parallel
    {
        auto* off = reinterpret_cast<int32_t*>(offsetRows.GetBits() +
                                               int64_t{omp_get_thread_num()} * offsetRows.GetPitch());
#pragma omp for schedule(static)
        for (int y = 0; y < t.n; ++y) {
            TurnAndKeyRow(t, z, y, off, out + y * pitch, k, key);
        }
    }
}

// Where the fitted picture can show on the canvas: the zoomed rectangle
// widened by a pixel on every side, carried by the fit and the rotation.
// Unbounded when the fit carries one of its corners over the horizon: every
// row is then read whole.
struct WarpOutline {
    bool bounded = false;
    double x[4] = {}, y[4] = {};
};

WarpOutline OutlineOf(float angle, const Turn& t, const Homography& forward) {
    WarpOutline o;
    const double u[4] = {-1.0, double(t.w), double(t.w), -1.0}, v[4] = {-1.0, -1.0, double(t.h), double(t.h)};
    for (int i = 0; i < 4; ++i) {
        double fu = 0, fv = 0;
        if (!MapPoint(forward, u[i], v[i], fu, fv)) return o;
        ZoomedToCanvas(angle, t.n, t.w, t.h, fu, fv, o.x[i], o.y[i]);
    }
    o.bounded = true;
    return o;
}

// The columns of canvas row y inside the outline, with two to spare on
// either side for rounding; the warp decides each of them exactly.
Span OutlineSpan(const WarpOutline& o, int y, int n) {
    if (!o.bounded) return Span{0, n};
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double x0 = o.x[i], y0 = o.y[i], x1 = o.x[j], y1 = o.y[j];
        if (y < std::min(y0, y1) || y > std::max(y0, y1)) continue;
        const double a = y0 == y1 ? std::min(x0, x1) : x0 + (y - y0) * (x1 - x0) / (y1 - y0);
        const double b = y0 == y1 ? std::max(x0, x1) : a;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    if (!(lo <= hi)) return Span{0, 0};
    const double from = std::clamp(std::floor(lo) - 2.0, 0.0, double(n));
    const double to = std::clamp(std::ceil(hi) + 3.0, from, double(n));
    return Span{static_cast<int>(from), static_cast<int>(to)};
}

// The fitted picture warped and keyed into the overlay, row by row.
void WarpAndKey(const Warp& wp, const WarpOutline& outline, const ZoomedView& z, CImage& overlay,
                const OverlayKernels& k, const KeyChoice& key) {
    uint8_t* out = overlay.GetBits();
    const int64_t pitch = overlay.GetPitch();
    const int n = wp.t.n;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < n; ++y) {
        uint8_t* dst = out + y * pitch;
        const Span r = OutlineSpan(outline, y, n);
        std::memset(dst, 0, 4 * static_cast<size_t>(r.lo));
        k.warpRow[key.key](wp, z, y, r.lo, r.hi, dst, key.invert);
        std::memset(dst + 4 * int64_t{r.hi}, 0, 4 * static_cast<size_t>(n - r.hi));
    }
}

// The scratch image of the overlay's side. Nothing writes its pixels, so one
// of the same side is kept as it is: a rotation never makes it anew. A new
// one is made zeroed by the allocator, whose large blocks are pages the
// system zeroes only when first touched; its pixels never are.
bool EnsureScratch(CImage& work, int side) {
    if (!work.IsNull() && work.GetWidth() == side && work.GetHeight() == side) return true;
    work.Destroy();
    return work.Create(side, side, 32, CImage::createAlphaChannel);
}

// The line art's centre lines where the shape puts them on the n x n
// canvas; false when there is no memory for them.
bool PlaceLineArt(const CImage& centres, const CImage& picture, const OverlayShape& shape, const OverlayGeometry& g,
                  int n, std::vector<LineSegment>& segments) {
    try {
        segments = PlaceOnCanvas(TracedCentreLines(centres), shape, picture.GetWidth(), picture.GetHeight(), g.w, g.h,
                                 n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The placed lines drawn on the cleared overlay, at the shape's width in
// canvas pixels; false, the overlay left clear, when there is no memory for
// the drawing's lists.
bool DrawLineArt(const std::vector<LineSegment>& segments, const OverlayShape& shape, CImage& overlay) {
    uint8_t* out = overlay.GetBits();
    const int64_t pitch = overlay.GetPitch();
    const int n = overlay.GetHeight();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < n; ++y) std::memset(out + y * pitch, 0, 4 * static_cast<size_t>(overlay.GetWidth()));
    try {
        DrawLineSegments(segments, shape.treatment.lineArtWidth, InkOf(shape.treatment.lineArtColour), overlay);
        return true;
    } catch (const std::bad_alloc&) {
        std::memset(overlay.GetStorage(), 0, static_cast<size_t>(overlay.GetStorageSize()));
        return false;
    }
}

}  // namespace

bool CanvasFits(int n) {
    const int64_t stride = CImage::StrideFor(32, n);
    return n > 0 && stride >= 0 && stride * n <= CImage::kMaxBytes;
}

bool PictureCanMakeOverlay(int pictureW, int pictureH) {
    const OverlayGeometry g = ComputeOverlayGeometry(pictureW, pictureH, 1.0f);
    return g.w > 0 && g.h > 0 && Fits24(g.w, g.h) && Fits24(g.n, g.n) && CanvasFits(g.n);
}

const char* BuildResult::Message() const {
    switch (failed) {
        case BuildStep::None: return nullptr;
        case BuildStep::ZoomedSize: return kLogOverlayUnset;
        case BuildStep::ZoomedPicture:
        case BuildStep::Canvas: return kMsgWorkAreaFailed;
        case BuildStep::Overlay:
        case BuildStep::Scratch: return kMsgOverlayUpdateFailed;
    }
    return nullptr;
}

OverlayImages ImagesOf(OverlayStage& stage) {
    return {stage.m_imgOverlay, stage.m_imgOverlayWork, stage.m_view.lookPicture, stage.m_view.lookKey};
}

namespace {

BuildResult Failure(BuildStep step) { return {BuildOutcome::Failed, step}; }

}  // namespace

// The builder keeps little besides its results. The rotation reads the
// picture through the stretch's row and column choices, kept as offset
// tables, and each overlay row is turned and keyed in one step from a row of
// source offsets per thread, so neither a zoomed picture nor a canvas is
// held. The old scratch image goes as soon as the new overlay exists. A
// failure leaves the state of the whole zoomed picture and canvas: the
// tables stand for the first, the offset rows for the second, and each fails
// where an image of its full size would.
BuildResult BuildOverlay(const CImage& picture, const OverlayShape& shape, ImageAllocator* allocator,
                         const OverlayImages& images, const OverlayKernels& kernels) {
    if (picture.IsNull()) return {};

    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), shape.zoom);
    if (g.w <= 0 || g.h <= 0) return {BuildOutcome::Unchanged, BuildStep::ZoomedSize};

    // Row offsets first, then column offsets.
    CImage zoomTables(allocator);
    if (!Fits24(g.w, g.h) || !zoomTables.Create(g.w + g.h, -1, 32, CImage::createUncleared)) {
        return Failure(BuildStep::ZoomedPicture);
    }
    // 24- and 32-bit pictures are read in place (blue, green, red first, the
    // alpha read by the alpha key alone); other depths, which have no alpha,
    // through a 24-bit copy at their own size, which the stretch converts.
    const CImage* source = &picture;
    CImage converted(allocator);
    if (picture.GetBPP() != 24 && picture.GetBPP() != 32) {
        if (!converted.Create(picture.GetWidth(), picture.GetHeight(), 24, CImage::createUncleared)) {
            return Failure(BuildStep::ZoomedPicture);
        }
        StretchImage(converted, 0, 0, picture.GetWidth(), picture.GetHeight(), picture);
        source = &converted;
    }
    images.look.SetAllocator(allocator);
    source = PictureForLook(shape.treatment, *source, picture.Generation(), images.look, images.lookKey);
    if (source == nullptr) return Failure(BuildStep::ZoomedPicture);
    auto* tables = reinterpret_cast<int32_t*>(zoomTables.GetBits());
    const ZoomedView zoomed = ZoomTables(*source, g.w, g.h, tables, tables + g.h);
    // The picture turned over: its zoomed columns or rows read in reverse.
    if (shape.treatment.mirrored) std::reverse(tables + g.h, tables + g.h + g.w);
    if (shape.treatment.flipped) std::reverse(tables, tables + g.h);

    // A fitted picture is warped straight from the tables; the turn alone
    // goes through a row of source offsets per thread.
    const bool fitted = shape.treatment.fit.active;
    const int n = FittedCanvasSide(shape.treatment.fit, picture.GetWidth(), picture.GetHeight(), g);
    CImage offsetRows(allocator);
    if (!Fits24(n, n) || (!fitted && !offsetRows.Create(n, -omp_get_max_threads(), 32, CImage::createUncleared))) {
        return Failure(BuildStep::Canvas);
    }
    // Line art at a width in view pixels is drawn from its centre lines,
    // not read through the tables.
    const bool drawn = DrawsLineArtAtWidth(shape.treatment);
    std::vector<LineSegment> lines;
    if (drawn && !PlaceLineArt(*source, picture, shape, g, n, lines)) return Failure(BuildStep::ZoomedPicture);
    // The overlay and its scratch image are 32-bit: a side that passes the
    // work area's bound may still not pass theirs, found out here, before
    // the overlay on show is given up.
    if (!CanvasFits(n)) return Failure(BuildStep::Overlay);

    CImage& overlay = images.overlay;
    overlay.Destroy();
    overlay.SetAllocator(allocator);
    // Every pixel of both is written below: no clearing.
    if (!overlay.Create(n, n, 32, CImage::createAlphaChannel | CImage::createUncleared)) {
        return Failure(BuildStep::Overlay);
    }
    images.scratch.SetAllocator(allocator);
    if (!EnsureScratch(images.scratch, n)) {
        // The new overlay stays as created: all bytes zero, fully transparent.
        std::memset(overlay.GetStorage(), 0, static_cast<size_t>(overlay.GetStorageSize()));
        return Failure(BuildStep::Scratch);
    }
    const Turn turn = MakeTurn(shape.angle, n, g.w, g.h);
    const KeyChoice key = KeyFor(shape, *source);
    if (drawn) {
        if (!DrawLineArt(lines, shape, overlay)) return Failure(BuildStep::Overlay);
    } else if (fitted) {
        const int pw = picture.GetWidth(), ph = picture.GetHeight();
        const Warp warp{turn, FitToZoomed(shape.treatment.fit, pw, ph, g.w, g.h)};
        WarpAndKey(warp, OutlineOf(shape.angle, turn, ZoomedToFit(shape.treatment.fit, pw, ph, g.w, g.h)), zoomed,
                   overlay, kernels, key);
    } else {
        TurnAndKey(turn, zoomed, offsetRows, overlay, kernels, key);
    }
    if (shape.treatment.grid) DrawGrid(shape, picture, g, overlay);
    return {BuildOutcome::Built};
}

void ReportBuild(const BuildResult& result, IDialogs* dialogs, Log* log) {
    const char* message = result.Message();
    if (message == nullptr) return;
    if (result.failed == BuildStep::ZoomedSize || dialogs == nullptr) {
        DebugLog(log, message);
    } else {
        dialogs->ErrorBox(message);
    }
}

BuildResult BuildStageOverlay(OverlayStage& stage, const OverlayKernels& kernels) {
    const BuildResult result = BuildOverlay(stage.m_imgPicture, ShapeOf(stage), stage.m_pAllocator, ImagesOf(stage),
                                            kernels);
    if (result.outcome == BuildOutcome::Built) ++stage.m_view.overlayBuilds;
    return result;
}

bool BuildOverlay(OverlayStage& stage, IDialogs& dialogs, const OverlayKernels& kernels) {
    const BuildResult result = BuildStageOverlay(stage, kernels);
    ReportBuild(result, &dialogs, stage.m_pLog);
    return result.outcome == BuildOutcome::Built;
}
