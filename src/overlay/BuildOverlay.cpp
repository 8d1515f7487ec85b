#include "overlay/BuildOverlay.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/Log.h"
#include "common/Simd.h"
#include "image/Draw.h"
#include "image/PixelRows.h"

namespace {

// Source coordinates for a run of canvas pixels of one row, evaluated exactly
// as (dx*C - dy*S) + cw and (dx*S + dy*C) + ch in double precision.
// C and S arrive as single-precision values and are widened here, at their
// use: held in a double variable across the parallel region, GCC 12 dropped
// their rounding to single precision and moved pixels.
MIRASOKU_TARGET_CLONES
void SourceCoords(int dx0, int count, int dy, float cosA, float sinA, int cw, int ch,
                  int32_t* sx, int32_t* sy) {
    const double c = cosA, s = sinA, ddy = dy, dcw = cw, dch = ch;
    for (int k = 0; k < count; ++k) {
        const double ddx = dx0 + k;
        sx[k] = static_cast<int32_t>((ddx * c - ddy * s) + dcw);
        sy[k] = static_cast<int32_t>((ddx * s + ddy * c) + dch);
    }
}

// Where the rotation reads the zoomed picture: row sy starts at rows[sy] and
// column sx lies cols[sx] bytes into it. The zoomed picture need not exist:
// the tables can point into the picture at its own size, row and column
// repeated or dropped as the nearest-neighbour stretch would.
struct ZoomedSource {
    int w = 0, h = 0;
    std::vector<const uint8_t*> rows;
    std::vector<int64_t> cols;
};

// The w x h stretch of a 24-bit image: row sy is its row sy * H / h, column sx
// its column sx * W / w, exactly as the stretch picks them.
ZoomedSource StretchedSource(const CImage& image, int w, int h) {
    ZoomedSource src;
    src.w = w;
    src.h = h;
    src.rows.resize(static_cast<size_t>(h));
    src.cols.resize(static_cast<size_t>(w));
    const int64_t sw = image.GetWidth(), sh = image.GetHeight();
    for (int y = 0; y < h; ++y) src.rows[y] = image.GetBits() + (int64_t{y} * sh / h) * image.GetPitch();
    for (int x = 0; x < w; ++x) src.cols[x] = 3 * (int64_t{x} * sw / w);
    return src;
}

void RotateRow(const ZoomedSource& zoomed, uint8_t* out, int y, int n, int centre, float c, float s) {
    constexpr int kChunk = 256;
    int32_t sx[kChunk], sy[kChunk];
    const int w = zoomed.w, h = zoomed.h;
    const int cw = w / 2, ch = h / 2;
    const uint8_t* const* rows = zoomed.rows.data();
    const int64_t* cols = zoomed.cols.data();
    for (int x0 = 0; x0 < n; x0 += kChunk) {
        const int count = n - x0 < kChunk ? n - x0 : kChunk;
        SourceCoords(x0 - centre, count, y - centre, c, s, cw, ch, sx, sy);
        // Each pixel is moved as one 4-byte word whose fourth byte the next
        // pixel overwrites; the row's last pixel is moved with 3 bytes. Images
        // carry slack after their storage, so the 4-byte loads stay inside.
        static const uint8_t kBlack[4] = {0, 0, 0, 0};
        const int last = x0 + count == n ? count - 1 : count;
        for (int k = 0; k < count; ++k) {
            uint8_t* d = out + 3 * int64_t{x0 + k};
            // A cast to unsigned folds the two range tests into one.
            const bool inside = static_cast<uint32_t>(sx[k]) < static_cast<uint32_t>(w) &&
                                static_cast<uint32_t>(sy[k]) < static_cast<uint32_t>(h);
            const uint8_t* p = inside ? rows[sy[k]] + cols[sx[k]] : kBlack;
            if (k < last) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                std::memcpy(d, &v, 4);
            } else {
                std::memcpy(d, p, 3);
            }
        }
    }
}

MIRASOKU_TARGET_CLONES
void KeyRowPlain(const uint8_t* src, uint8_t* dst, int n) {
    for (int x = 0; x < n; ++x) {
        const uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
        dst[4 * x] = b, dst[4 * x + 1] = g, dst[4 * x + 2] = r;
        dst[4 * x + 3] = (b > kKeyThreshold || g > kKeyThreshold || r > kKeyThreshold) ? 255 : 0;
    }
}

#if defined(__x86_64__)
// Sixteen pixels per step. A pixel is dark when no channel exceeds the
// threshold: all bytes of it minus the threshold, saturated at 0, are zero.
__attribute__((target("ssse3"))) void KeyRowSsse3(const uint8_t* src, uint8_t* dst, int n) {
    const __m128i threshold = _mm_set1_epi8(kKeyThreshold);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m128i px[4];
        LoadSixteenBgr0(src + 3 * int64_t{x}, px);
        for (int i = 0; i < 4; ++i) {
            const __m128i dark = _mm_cmpeq_epi32(_mm_subs_epu8(px[i], threshold), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * int64_t{x}) + i,
                             _mm_or_si128(px[i], _mm_andnot_si128(dark, opaque)));
        }
    }
    KeyRowPlain(src + 3 * int64_t{x}, dst + 4 * int64_t{x}, n - x);
}
#endif

void KeyRow(const uint8_t* src, uint8_t* dst, int n) {
#if defined(__x86_64__)
    if (HasSsse3()) {
        KeyRowSsse3(src, dst, n);
        return;
    }
#endif
    KeyRowPlain(src, dst, n);
}

}  // namespace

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
// cos and sin of the angle, each rounded to single precision.
void CosSin(float angle, float& c, float& s) {
    c = static_cast<float>(std::cos(static_cast<double>(angle)));
    s = static_cast<float>(std::sin(static_cast<double>(angle)));
}
}  // namespace

void RotateIntoCanvas(const CImage& zoomed, CImage& canvas, float angle) {
    float c, s;
    CosSin(angle, c, s);
    const ZoomedSource src = StretchedSource(zoomed, zoomed.GetWidth(), zoomed.GetHeight());
    const int n = canvas.GetWidth();
    const int centre = n / 2;
    uint8_t* bits = canvas.GetBits();
    const int64_t pitch = canvas.GetPitch();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < n; ++y) RotateRow(src, bits + y * pitch, y, n, centre, c, s);
}

void KeyIntoOverlay(const CImage& canvas, CImage& overlay) {
    const int n = canvas.GetWidth();
    const uint8_t* src = canvas.GetBits();
    uint8_t* dst = overlay.GetBits();
    const int64_t sp = canvas.GetPitch(), dp = overlay.GetPitch();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < canvas.GetHeight(); ++y) KeyRow(src + y * sp, dst + y * dp, n);
}

namespace {

// Whether a w x h 24-bit image fits the image size bound.
bool Fits24(int w, int h) {
    const int64_t stride = CImage::StrideFor(24, w);
    return stride >= 0 && stride * h <= CImage::kMaxBytes;
}

// Rotation and key in one pass over the overlay's rows: each row is turned
// into the calling thread's row of `rows`, then keyed into the overlay, so the
// whole 24-bit canvas never exists.
void RotateAndKey(const ZoomedSource& src, CImage& rows, CImage& overlay, float angle) {
    float c, s;
    CosSin(angle, c, s);
    const int n = overlay.GetWidth();
    const int centre = n / 2;
    uint8_t* out = overlay.GetBits();
    const int64_t pitch = overlay.GetPitch();
#pragma omp parallel
    {
        uint8_t* row = rows.GetBits() + int64_t{omp_get_thread_num()} * rows.GetPitch();
#pragma omp for schedule(static)
        for (int y = 0; y < n; ++y) {
            RotateRow(src, row, y, n, centre, c, s);
            KeyRow(row, out + y * pitch, n);
        }
    }
}

}  // namespace

// The builder keeps little besides its results: the zoomed picture is read
// from a 24-bit copy of the picture at its own size through the stretch's row
// and column choices, the canvas is one row per thread, and the old scratch
// image goes as soon as the new overlay exists. The messages and states of a
// failure are those of the whole zoomed picture and canvas: each fails where
// an image of its full size would.
bool BuildOverlay(OverlayStage& stage, IDialogs& dialogs) {
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull()) return false;

    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) {
        DebugLog(kLogOverlayUnset);
        return false;
    }

    // The picture in 24 bits at its own size: the stretch's colour conversion,
    // every pixel written.
    CImage source;
    if (!Fits24(g.w, g.h) ||
        !source.Create(picture.GetWidth(), picture.GetHeight(), 24, CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgWorkAreaFailed);
        return false;
    }
    CImageDC* dc = source.GetDC();
    dc->SetStretchBltMode(COLORONCOLOR);
    picture.StretchBlt(dc, 0, 0, picture.GetWidth(), picture.GetHeight());
    source.ReleaseDC();

    CImage canvasRows;
    if (!Fits24(g.n, g.n) || !canvasRows.Create(g.n, -omp_get_max_threads(), 24, CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgWorkAreaFailed);
        return false;
    }

    stage.m_imgOverlay.Destroy();
    CImage& overlay = stage.m_imgOverlay;
    // Every pixel is written below: no clearing.
    if (!overlay.Create(g.n, g.n, 32, CImage::createAlphaChannel | CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgOverlayUpdateFailed);
        return false;
    }
    stage.m_imgOverlayWork.Destroy();
    RotateAndKey(StretchedSource(source, g.w, g.h), canvasRows, overlay, stage.m_fAngle);
    source.Destroy();
    canvasRows.Destroy();

    if (!stage.m_imgOverlayWork.Create(g.n, g.n, 32, CImage::createAlphaChannel)) {
        // The new overlay stays as created: all bytes zero, fully transparent.
        std::memset(overlay.GetStorage(), 0, static_cast<size_t>(overlay.GetStorageSize()));
        dialogs.ErrorBox(kMsgOverlayUpdateFailed);
        return false;
    }
    ++stage.m_nOverlayBuilds;
    return true;
}
