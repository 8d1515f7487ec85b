#include "overlay/PictureLook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

#include "overlay/BuildOverlay.h"

namespace {

struct Bgr {
    uint8_t b, g, r;
};
constexpr Bgr kLineArtInks[kLineArtColours] = {{40, 30, 220}, {220, 90, 30}, {40, 150, 20}, {0, 0, 0}};
// Black ink on the one-pixel line art, which lies on black: the darkest grey
// the near-black key keeps.
constexpr uint8_t kKeptBlack = kKeyThreshold + 1;

int ClampColour(int32_t colour) { return std::clamp(colour, 0, kLineArtColours - 1); }

// The source's luma, row by row, in BT.601 weights with rounding.
cv::Mat Luma(const CImage& source) {
    const int w = source.GetWidth(), h = source.GetHeight(), bytes = source.GetBPP() / 8;
    cv::Mat grey(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = PixelAt(source, 0, y);
        uint8_t* d = grey.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x, s += bytes)
            d[x] = static_cast<uint8_t>((29 * s[0] + 150 * s[1] + 77 * s[2] + 128) >> 8);
    }
    return grey;
}

uint8_t Median(const cv::Mat& grey) {
    std::array<int64_t, 256> histogram{};
    for (int y = 0; y < grey.rows; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
    }
    // Rounded up, so an even count gives the lower middle value: of four pixels, the second
    // smallest.
    const int64_t half = (int64_t{grey.rows} * grey.cols + 1) / 2;
    int64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen >= half) return static_cast<uint8_t>(v);
    }
    return 255;
}

// Edges of a lightly smoothed copy, with the common thresholds about the
// median (two thirds and four thirds of it), so that a pale sketch and a
// contrasty print both give their lines.
cv::Mat Edges(const cv::Mat& grey) {
    cv::Mat smooth, edges;
    cv::GaussianBlur(grey, smooth, cv::Size(3, 3), 0);
    const double m = Median(smooth);
    // A median of 100 gives 66 and 133; an all-black picture gives 0 and 1, so high stays above
    // low.
    const double low = std::max(0.0, 0.66 * m), high = std::clamp(1.33 * m, low + 1.0, 255.0);
    cv::Canny(smooth, edges, low, high, 3, true);
    return edges;
}

bool MakeLook(const CImage& source, int32_t look, int32_t colour, CImage& out) {
    out.Destroy();
    if (source.IsNull() || (source.GetBPP() != 24 && source.GetBPP() != 32)) return false;
    const int w = source.GetWidth(), h = source.GetHeight();
    // A picture with alpha keeps it, for the alpha key.
    const bool alpha = source.GetBPP() == 32 && source.HasAlpha();
    const int bytes = alpha ? 4 : 3, sourceBytes = source.GetBPP() / 8;
    if (!out.Create(w, -h, alpha ? 32 : 24, CImage::createUncleared | (alpha ? CImage::createAlphaChannel : 0))) {
        return false;
    }
    const cv::Mat grey = Luma(source);
    const cv::Mat edges = look == PictureLookLineArt ? Edges(grey) : cv::Mat();
    const int index = ClampColour(colour);
    const Bgr ink = index == kLineArtBlack ? Bgr{kKeptBlack, kKeptBlack, kKeptBlack} : kLineArtInks[index];
    for (int y = 0; y < h; ++y) {
        const uint8_t* l = look == PictureLookLineArt ? edges.ptr<uint8_t>(y) : grey.ptr<uint8_t>(y);
        const uint8_t* s = PixelAt(source, 0, y);
        uint8_t* d = PixelAt(out, 0, y);
        for (int x = 0; x < w; ++x, d += bytes, s += sourceBytes) {
            if (look == PictureLookLineArt) {
                const Bgr c = l[x] != 0 ? ink : Bgr{0, 0, 0};
                d[0] = c.b, d[1] = c.g, d[2] = c.r;
            } else {
                d[0] = d[1] = d[2] = l[x];
            }
            if (alpha) d[3] = s[3];
        }
    }
    return true;
}

// A picture is line art when at least this share of it is light (above the
// threshold between its light and dark greys, a clear step apart), and its
// dark strokes vanish when eroded by a square of side 2 * radius + 1, with
// the radius a fortieth of the picture's shorter side (at least 4 pixels).
constexpr double kLightShare = 0.75, kStrokeLeft = 0.05;
constexpr double kStepBetween = 60.0;

// The dark strokes of line art (255) on its paper (0), or an empty matrix
// when the picture is not line art.
cv::Mat LineArtStrokes(const cv::Mat& grey) {
    cv::Mat dark;
    const double threshold = cv::threshold(grey, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const double total = double(grey.rows) * grey.cols, strokes = cv::countNonZero(dark);
    if (strokes == 0 || strokes > (1.0 - kLightShare) * total) return {};
    const cv::Scalar darkMean = cv::mean(grey, dark), lightMean = cv::mean(grey, 255 - dark);
    if (lightMean[0] - darkMean[0] < kStepBetween || threshold <= 0) return {};
    const int radius = std::max(4, std::min(grey.rows, grey.cols) / 40);
    cv::Mat eroded;
    cv::erode(dark, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)));
    if (cv::countNonZero(eroded) > kStrokeLeft * strokes) return {};
    return dark;
}

// Whether the pixel at `p` of a mask padded by a zero border is taken off in
// this half (0 or 1) of a thinning step, by its eight neighbours: it keeps
// the lines connected and their ends in place (Zhang and Suen's rule).
bool Removable(const uint8_t* p, size_t step, int half) {
    const bool n[8] = {p[-step] != 0, p[-step + 1] != 0, p[1] != 0,  p[step + 1] != 0,
                       p[step] != 0,  p[step - 1] != 0,  p[-1] != 0, p[-step - 1] != 0};
    int count = 0, rises = 0;
    for (int i = 0; i < 8; ++i) {
        count += n[i];
        rises += !n[i] && n[(i + 1) % 8];
    }
    if (count < 2 || count > 6 || rises != 1) return false;
    // North, east, south, west: n[0], n[2], n[4], n[6].
    return half == 0 ? !(n[0] && n[2] && n[4]) && !(n[2] && n[4] && n[6])
                     : !(n[0] && n[2] && n[6]) && !(n[0] && n[4] && n[6]);
}

// The mask thinned to lines one pixel wide. Only the pixels still set are
// visited, so a sparse mask of a large picture thins quickly.
cv::Mat Thin(const cv::Mat& mask) {
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    const size_t step = padded.step;
    std::vector<uint8_t*> set, gone;
    for (int y = 1; y <= mask.rows; ++y) {
        uint8_t* row = padded.ptr<uint8_t>(y);
        for (int x = 1; x <= mask.cols; ++x)
            if (row[x] != 0) set.push_back(row + x);
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int half = 0; half < 2; ++half) {
            gone.clear();
            for (uint8_t* p : set)
                if (*p != 0 && Removable(p, step, half)) gone.push_back(p);
            for (uint8_t* p : gone) *p = 0;
            changed = changed || !gone.empty();
        }
        std::erase_if(set, [](const uint8_t* p) { return *p == 0; });
    }
    return padded(cv::Rect(1, 1, mask.cols, mask.rows)).clone();
}

bool MakeCentres(const CImage& source, CImage& out) {
    out.Destroy();
    if (source.IsNull() || (source.GetBPP() != 24 && source.GetBPP() != 32)) return false;
    const int w = source.GetWidth(), h = source.GetHeight();
    if (!out.Create(w, -h, 24, CImage::createUncleared)) return false;
    const cv::Mat grey = Luma(source);
    cv::Mat lines = LineArtStrokes(grey);
    if (lines.empty()) lines = Edges(grey);
    const cv::Mat centres = Thin(lines);
    for (int y = 0; y < h; ++y) {
        const uint8_t* c = centres.ptr<uint8_t>(y);
        uint8_t* d = PixelAt(out, 0, y);
        for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = c[x] != 0 ? 255 : 0;
    }
    return true;
}

// OpenCV's working images of the picture's size throw when there is no
// memory for them (a large picture under an address-space limit): that
// fails the making as a failed image does, on whichever thread builds it.
template <typename Make>
bool Guarded(CImage& out, Make make) {
    try {
        return make();
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    out.Destroy();
    return false;
}

// The colours of a 32-bit picture with alpha, inverted when asked, then
// premultiplied by its alpha, round(c * a / 255), into `out`: a new image of
// its size, top row first, or the picture itself.
bool Premultiply(const CImage& source, bool invert, CImage& out) {
    const int w = source.GetWidth(), h = source.GetHeight();
    if (&out != &source) {
        out.Destroy();
        if (!out.Create(w, -h, 32, CImage::createAlphaChannel | CImage::createUncleared)) return false;
    }
    const uint8_t flip = invert ? 0xFF : 0;
#pragma omp parallel for schedule(static) if (int64_t{w} * h >= (1 << 18))
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = PixelAt(source, 0, y);
        uint8_t* d = PixelAt(out, 0, y);
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(((s[c] ^ flip) * a + 127) / 255);
            d[3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

}  // namespace

LineArtInk InkOf(int32_t colour) {
    const Bgr c = kLineArtInks[ClampColour(colour)];
    return {c.b, c.g, c.r};
}

bool MakePictureLook(const CImage& source, int32_t look, int32_t colour, CImage& out) {
    return Guarded(out, [&] { return MakeLook(source, look, colour, out); });
}

bool MakeLineArtCentres(const CImage& source, CImage& out) {
    return Guarded(out, [&] { return MakeCentres(source, out); });
}

const CImage* PictureForLook(const PictureTreatment& treatment, const CImage& source, uint64_t pictureGeneration,
                             CImage& kept, uint64_t& keptKey) {
    const bool premultiplied = treatment.key == OverlayKeyAlpha && source.GetBPP() == 32 && source.HasAlpha();
    if (treatment.look == PictureLookColour && !premultiplied) return &source;
    // The centre lines stand for every colour and key: they are inked as drawn.
    const bool centres = DrawsLineArtAtWidth(treatment);
    const uint64_t colour = uint64_t(ClampColour(treatment.lineArtColour));
    const uint64_t inverted = premultiplied && treatment.invert ? 1 : 0;
    const uint64_t made = (((uint64_t(treatment.look) * 4 + colour) * 2 + premultiplied) * 2 + inverted);
    const uint64_t key = pictureGeneration * 128 + (centres ? 64 : made);
    if (keptKey != key || kept.IsNull()) {
        keptKey = 0;
        bool done = false;
        if (centres) {
            done = MakeLineArtCentres(source, kept);
        } else if (treatment.look == PictureLookColour) {
            done = Premultiply(source, treatment.invert, kept);
        } else {
            done = MakePictureLook(source, treatment.look, treatment.lineArtColour, kept) &&
                   (!premultiplied || Premultiply(kept, treatment.invert, kept));
        }
        if (!done) {
            kept.Destroy();
            return nullptr;
        }
        keptKey = key;
    }
    return &kept;
}
