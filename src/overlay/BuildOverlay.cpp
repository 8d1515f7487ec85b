#include "overlay/BuildOverlay.h"

#include <cmath>
#include <cstring>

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

void RotateRow(const CImage& zoomed, uint8_t* out, int y, int n, int centre, float c, float s) {
    constexpr int kChunk = 256;
    int32_t sx[kChunk], sy[kChunk];
    const int w = zoomed.GetWidth(), h = zoomed.GetHeight();
    const int cw = w / 2, ch = h / 2;
    const uint8_t* bits = zoomed.GetBits();
    const int64_t pitch = zoomed.GetPitch();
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
            const uint8_t* p = inside ? bits + sy[k] * pitch + 3 * int64_t{sx[k]} : kBlack;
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

void RotateIntoCanvas(const CImage& zoomed, CImage& canvas, float angle) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const int n = canvas.GetWidth();
    const int centre = n / 2;
    uint8_t* bits = canvas.GetBits();
    const int64_t pitch = canvas.GetPitch();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < n; ++y) RotateRow(zoomed, bits + y * pitch, y, n, centre, c, s);
}

void KeyIntoOverlay(const CImage& canvas, CImage& overlay) {
    const int n = canvas.GetWidth();
    const uint8_t* src = canvas.GetBits();
    uint8_t* dst = overlay.GetBits();
    const int64_t sp = canvas.GetPitch(), dp = overlay.GetPitch();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < canvas.GetHeight(); ++y) KeyRow(src + y * sp, dst + y * dp, n);
}

bool BuildOverlay(OverlayStage& stage, IDialogs& dialogs) {
    const CImage& picture = stage.m_imgPicture;
    if (picture.IsNull()) return false;

    const OverlayGeometry g = ComputeOverlayGeometry(picture.GetWidth(), picture.GetHeight(), stage.m_fZoom);
    if (g.w <= 0 || g.h <= 0) {
        DebugLog(kLogOverlayUnset);
        return false;
    }

    CImage zoomed;
    // The temporaries and the overlay get every pixel written below: no clearing.
    if (!zoomed.Create(g.w, g.h, 24, CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgWorkAreaFailed);
        return false;
    }
    CImageDC* dc = zoomed.GetDC();
    dc->SetStretchBltMode(COLORONCOLOR);
    picture.StretchBlt(dc, 0, 0, g.w, g.h);
    zoomed.ReleaseDC();

    CImage canvas;
    if (!canvas.Create(g.n, g.n, 24, CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgWorkAreaFailed);
        return false;
    }
    RotateIntoCanvas(zoomed, canvas, stage.m_fAngle);

    stage.m_imgOverlay.Destroy();
    CImage& overlay = stage.m_imgOverlay;
    if (!overlay.Create(g.n, g.n, 32, CImage::createAlphaChannel | CImage::createUncleared)) {
        dialogs.ErrorBox(kMsgOverlayUpdateFailed);
        return false;
    }
    stage.m_imgOverlayWork.Destroy();
    if (!stage.m_imgOverlayWork.Create(g.n, g.n, 32, CImage::createAlphaChannel)) {
        // The new overlay stays, as created: all bytes zero, fully transparent.
        std::memset(overlay.GetStorage(), 0, static_cast<size_t>(overlay.GetStorageSize()));
        dialogs.ErrorBox(kMsgOverlayUpdateFailed);
        return false;
    }
    KeyIntoOverlay(canvas, stage.m_imgOverlay);
    ++stage.m_nOverlayBuilds;
    return true;  // the temporaries are released on every path by their destructors
}
