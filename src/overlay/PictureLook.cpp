#include "overlay/PictureLook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

namespace {

struct Bgr {
    uint8_t b, g, r;
};
constexpr Bgr kLineArtInks[kLineArtColours] = {{40, 30, 220}, {220, 90, 30}, {40, 150, 20}};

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
    const Bgr ink = kLineArtInks[std::clamp(colour, 0, kLineArtColours - 1)];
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

}  // namespace

// OpenCV's working images of the picture's size throw when there is no
// memory for them (a large picture under an address-space limit): that
// fails the look as a failed image does, on whichever thread builds it.
bool MakePictureLook(const CImage& source, int32_t look, int32_t colour, CImage& out) {
    try {
        return MakeLook(source, look, colour, out);
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    out.Destroy();
    return false;
}

namespace {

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

const CImage* PictureForLook(const PictureTreatment& treatment, const CImage& source, uint64_t pictureGeneration,
                             CImage& kept, uint64_t& keptKey) {
    const bool premultiplied = treatment.key == OverlayKeyAlpha && source.GetBPP() == 32 && source.HasAlpha();
    if (treatment.look == PictureLookColour && !premultiplied) return &source;
    const uint64_t colour = uint64_t(std::clamp(treatment.lineArtColour, 0, kLineArtColours - 1));
    const uint64_t inverted = premultiplied && treatment.invert ? 1 : 0;
    const uint64_t key = (((pictureGeneration * 4 + uint64_t(treatment.look)) * 4 + colour) * 2 + premultiplied) * 2 +
                         inverted;
    if (keptKey != key || kept.IsNull()) {
        keptKey = 0;
        if (treatment.look == PictureLookColour) {
            if (!Premultiply(source, treatment.invert, kept)) return nullptr;
        } else if (!MakePictureLook(source, treatment.look, treatment.lineArtColour, kept) ||
                   (premultiplied && !Premultiply(kept, treatment.invert, kept))) {
            kept.Destroy();
            return nullptr;
        }
        keptKey = key;
    }
    return &kept;
}
