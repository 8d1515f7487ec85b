// The overlay's keys (near-black, the picture's alpha, near-white, none) and
// the inverted colours: the builder against a plain reference on every
// instruction set, and the blend of what it builds.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "image/Blend.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "overlay/PictureLook.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

const char* KeyName(int key) {
    static const char* const names[] = {"black", "alpha", "white", "none"};
    return names[key];
}

// The key of one source pixel, from its rules: the colours inverted first
// when asked; black keys out a pixel with no colour above 10 (keeping its
// colour), white one with no colour below 245 (all four bytes 0), none keys
// nothing, alpha takes the pixel's alpha (opaque without one) and
// premultiplies the colours by it.
Pixel RefKey(const uint8_t* p, bool hasAlpha, int key, bool invert) {
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = invert ? uint8_t(255 - p[i]) : p[i];
    const int top = std::max({c[0], c[1], c[2]}), bottom = std::min({c[0], c[1], c[2]});
    switch (key) {
        case OverlayKeyBlack: return {c[0], c[1], c[2], uint8_t(top > 10 ? 255 : 0)};
        case OverlayKeyWhite: return bottom >= 245 ? Pixel{0, 0, 0, 0} : Pixel{c[0], c[1], c[2], 255};
        case OverlayKeyAlpha:
            if (hasAlpha) {
                const double a = p[3];
                auto times = [a](uint8_t v) { return uint8_t(std::lround(v * a / 255.0)); };
                return {times(c[0]), times(c[1]), times(c[2]), p[3]};
            }
            [[fallthrough]];
        default: return {c[0], c[1], c[2], 255};
    }
}

// The overlay of `source` (the picture, or the image of its look) in the
// stage's shape, by the rotation's formula and, when fitted, the fit's
// inverse homography, read by the stretch's choice of row and column, keyed.
void RefOverlay(const OverlayStage& stage, const CImage& source, CImage& out) {
    const CImage& pic = stage.m_imgPicture;
    const int pw = pic.GetWidth(), ph = pic.GetHeight();
    const OverlayGeometry g = ComputeOverlayGeometry(pw, ph, stage.m_fZoom);
    const bool fitted = stage.m_treatment.fit.active;
    const int n = fitted ? FittedCanvasSide(stage.m_treatment.fit, pw, ph, g) : g.n;
    const Homography hm = fitted ? FitToZoomed(stage.m_treatment.fit, pw, ph, g.w, g.h) : Homography{};
    const double* m = hm.m;
    const double c = static_cast<float>(std::cos(double{stage.m_fAngle}));
    const double s = static_cast<float>(std::sin(double{stage.m_fAngle}));
    const bool hasAlpha = source.GetBPP() == 32 && source.HasAlpha();
    ASSERT_TRUE(out.Create(n, n, 32, CImage::createAlphaChannel));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = x - n / 2, dy = y - n / 2;
            double u = (dx * c - dy * s) + g.w / 2, v = (dx * s + dy * c) + g.h / 2;
            uint8_t* o = Px(out, x, y);
            std::memset(o, 0, 4);
            if (fitted) {
                const double d = (m[6] * u + m[7] * v) + m[8];
                if (!(d > 0)) continue;
                const double r = 1.0 / d;
                const double fu = ((m[0] * u + m[1] * v) + m[2]) * r, fv = ((m[3] * u + m[4] * v) + m[5]) * r;
                u = fu, v = fv;
            }
            if (!(u > -1 && u < g.w && v > -1 && v < g.h)) continue;
            const int sx = static_cast<int>(u), sy = static_cast<int>(v);
            const Pixel k = RefKey(Px(source, int(int64_t{sx} * pw / g.w), int(int64_t{sy} * ph / g.h)), hasAlpha,
                                   stage.m_treatment.key, stage.m_treatment.invert);
            std::memcpy(o, k.data(), 4);
        }
    }
}

// The pictures people lay over the camera, small enough to walk every
// combination, with the keys' edge values in them.
struct PictureCase {
    const char* name;
    std::function<void(CImage&)> make;
};

void AlphaGradient(CImage& p) {
    ASSERT_TRUE(p.Create(64, 40, 32, CImage::createAlphaChannel));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) SetPixel(p, x, y, uint8_t(x * 4), uint8_t(y * 6), 200, uint8_t(x * 255 / 63));
    }
}

// Black lines on white paper, with colours on either side of both keys' thresholds.
void DrawingOnWhite(CImage& p) {
    ASSERT_TRUE(p.Create(60, 40, 24));
    const uint8_t edges[] = {244, 245, 255, 10, 11, 0};
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool line = x % 12 == 3 || y % 10 == 4;
            const uint8_t v = y == 0 ? edges[x % 6] : line ? 5 : 250;
            SetPixel(p, x, y, v, y == 0 ? 245 : v, y == 0 ? 245 : v);
        }
    }
}

// Light lines and grey on a black picture.
void LightOnBlack(CImage& p) {
    ASSERT_TRUE(p.Create(50, 44, 24));
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 50; ++x) {
            const uint8_t v = x % 9 == 0 ? 250 : y % 7 == 0 ? 128 : uint8_t((x + y) % 11);
            SetPixel(p, x, y, v, v, v);
        }
    }
}

// A logo saved with its clear pixels storing white: black text, a red body and
// a band at half transparency.
void LogoStoringWhite(CImage& p) {
    ASSERT_TRUE(p.Create(48, 36, 32, CImage::createAlphaChannel));
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (y >= 28) SetPixel(p, x, y, 255, 255, 255, 128);
            else if (x >= 8 && x < 40 && y >= 8 && y < 20) SetPixel(p, x, y, (x / 3) % 2 ? 0 : 30, 0, 0, 255);
            else if (x >= 4 && x < 44 && y >= 4 && y < 24) SetPixel(p, x, y, 20, 30, 220, 255);
            else SetPixel(p, x, y, 255, 255, 255, 0);
        }
    }
}

void RandomWith(CImage& p, int bpp, uint32_t flags) {
    ASSERT_TRUE(p.Create(57, 45, bpp, flags));
    FillRandom(p, 17);
}

const PictureCase kPictures[] = {
    {"alpha gradient", AlphaGradient},
    {"drawing on white", DrawingOnWhite},
    {"light on black", LightOnBlack},
    {"logo storing white", LogoStoringWhite},
    {"random with alpha", [](CImage& p) { RandomWith(p, 32, CImage::createAlphaChannel); }},
    {"random 24-bit", [](CImage& p) { RandomWith(p, 24, 0); }},
    {"random 32-bit without alpha", [](CImage& p) { RandomWith(p, 32, 0); }},
};

// Two threads for the tests that build hundreds of small overlays: a row
// split between threads runs, and no build waits for every processor.
struct TwoThreads {
    TwoThreads() { omp_set_num_threads(2); }
    ~TwoThreads() { omp_set_num_threads(omp_get_num_procs()); }
};

// The turn alone, and a keystone fit with its own turn.
void ShapeStage(OverlayStage& stage, bool fitted) {
    stage.m_treatment.fit = CornerFit{};
    if (fitted) {
        const double w = stage.m_imgPicture.GetWidth(), h = stage.m_imgPicture.GetHeight();
        const double x[4] = {w * 0.1, w * 0.9, w, 0}, y[4] = {0, 0, h, h};
        stage.m_treatment.fit.active = true;
        std::copy(x, x + 4, stage.m_treatment.fit.x);
        std::copy(y, y + 4, stage.m_treatment.fit.y);
    }
    stage.m_fZoom = fitted ? 0.8f : 1.3f;
    stage.m_fAngle = fitted ? -0.3f : 0.4f;
}

// Every picture, key, inversion, look and path, on every instruction set,
// gives the reference's pixels; the look's image keeps the picture's alpha.
TEST(OverlayKey, EveryKeyMatchesThePlainReferenceOnEverySet) {
    const TwoThreads threads;
    for (const PictureCase& pc : kPictures) {
        OverlayStage stage;
        ScriptedDialogs dialogs;
        pc.make(stage.m_imgPicture);
        const CImage& pic = stage.m_imgPicture;
        const bool pictureAlpha = pic.GetBPP() == 32 && pic.HasAlpha();
        for (const int look : {PictureLookColour, PictureLookGrey, PictureLookLineArt}) {
            for (const bool fitted : {false, true}) {
                for (int key = 0; key < kOverlayKeys; ++key) {
                    for (const bool invert : {false, true}) {
                        stage.m_treatment.look = look;
                        stage.m_treatment.key = key;
                        stage.m_treatment.invert = invert;
                        ShapeStage(stage, fitted);
                        SCOPED_TRACE(std::string(pc.name) + ", look " + std::to_string(look) + ", " + KeyName(key) +
                                     (invert ? ", inverted" : "") + (fitted ? ", fitted" : ""));
                        // The look made on its own keeps the picture's alpha.
                        CImage lookImage;
                        if (look != PictureLookColour) {
                            ASSERT_TRUE(MakePictureLook(pic, look, 0, lookImage));
                            ASSERT_EQ(lookImage.HasAlpha(), pictureAlpha);
                            for (int y = 0; pictureAlpha && y < pic.GetHeight(); ++y) {
                                for (int x = 0; x < pic.GetWidth(); ++x) {
                                    ASSERT_EQ(Px(lookImage, x, y)[3], Px(pic, x, y)[3]) << x << "," << y;
                                }
                            }
                        }
                        const CImage& source = look == PictureLookColour ? pic : lookImage;
                        CImage want;
                        RefOverlay(stage, source, want);
                        for (const Isa isa : SupportedIsas()) {
                            ASSERT_TRUE(BuildOverlay(stage, dialogs, KernelsFor<OverlayKernels>(isa)));
                            ASSERT_TRUE(SamePixels(stage.m_imgOverlay, want)) << IsaName(isa);
                        }
                    }
                }
            }
        }
    }
}

// What each key means on screen at full opacity over a mid-grey camera: a
// black drawing on white paper shows its lines under the white key and its
// paper under the black one; inverted light lines on black become dark lines
// the white key keeps; the logo's clear pixels leave the camera alone under
// the alpha key and show white otherwise.
TEST(OverlayKey, ShowsWhatEachKeyLeaves) {
    struct Case {
        const char* what;
        void (*make)(CImage&);
        int key;
        bool invert;
        int x, y;       // a picture pixel
        uint8_t shown;  // its blue on screen over grey 100
    };
    const Case cases[] = {
        {"line, white key", DrawingOnWhite, OverlayKeyWhite, false, 3, 20, 5},
        {"paper, white key", DrawingOnWhite, OverlayKeyWhite, false, 5, 20, 100},
        {"paper, black key", DrawingOnWhite, OverlayKeyBlack, false, 5, 20, 250},
        {"line, black key", DrawingOnWhite, OverlayKeyBlack, false, 3, 20, 105},
        {"inverted light line, white key", LightOnBlack, OverlayKeyWhite, true, 9, 3, 5},
        {"inverted black, white key", LightOnBlack, OverlayKeyWhite, true, 1, 1, 100},
        {"clear white, alpha key", LogoStoringWhite, OverlayKeyAlpha, false, 1, 1, 100},
        {"text, alpha key", LogoStoringWhite, OverlayKeyAlpha, false, 10, 10, 0},
        {"clear white, black key", LogoStoringWhite, OverlayKeyBlack, false, 1, 1, 255},
        {"clear white, no key", LogoStoringWhite, OverlayKeyNone, false, 1, 1, 255},
        {"half band, alpha key", LogoStoringWhite, OverlayKeyAlpha, false, 20, 30, 178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverlayStage stage;
        ScriptedDialogs dialogs;
        c.make(stage.m_imgPicture);
        stage.m_treatment.key = c.key;
        stage.m_treatment.invert = c.invert;
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        const CImage& ov = stage.m_imgOverlay;
        CImage view;
        ASSERT_TRUE(view.Create(ov.GetWidth(), ov.GetHeight(), 24));
        for (int y = 0; y < view.GetHeight(); ++y) {
            for (int x = 0; x < view.GetWidth(); ++x) SetPixel(view, x, y, 100, 100, 100);
        }
        AlphaBlendImage(view, 0, 0, ov, 255);
        // Unturned at zoom 1, the picture sits centred on the canvas.
        const int ox = (ov.GetWidth() / 2) - stage.m_imgPicture.GetWidth() / 2;
        const int oy = (ov.GetHeight() / 2) - stage.m_imgPicture.GetHeight() / 2;
        EXPECT_NEAR(Px(view, ox + c.x, oy + c.y)[0], c.shown, 1);
    }
}

// The blend of every key's overlay, inverted or not, at every opacity, on
// every set and both window layouts, gives the exact premultiplied formula;
// and the alpha key's pixels show as the picture's colour over the camera at
// its alpha times the opacity, to within rounding.
TEST(OverlayKey, BlendOfEveryKeyIsExactAndTheAlphaKeyIsTheStraightMix) {
    const TwoThreads threads;
    std::mt19937 rng(41);
    for (const PictureCase& pc : kPictures) {
        OverlayStage stage;
        ScriptedDialogs dialogs;
        pc.make(stage.m_imgPicture);
        const CImage& pic = stage.m_imgPicture;
        for (int key = 0; key < kOverlayKeys; ++key) {
            for (const bool invert : {false, true}) {
                stage.m_treatment.key = key;
                stage.m_treatment.invert = invert;
                ASSERT_TRUE(BuildOverlay(stage, dialogs));
                const CImage& ov = stage.m_imgOverlay;
                for (const int sca : {1, 77, 128, 255}) {
                    for (const int destBpp : {24, 32}) {
                        CImage camera, want;
                        ASSERT_TRUE(camera.Create(ov.GetWidth() + 3, ov.GetHeight(), destBpp));
                        FillRandom(camera, rng());
                        Duplicate(camera, want);
                        for (int y = 0; y < ov.GetHeight(); ++y) {
                            for (int x = 0; x < ov.GetWidth(); ++x) {
                                const uint8_t* s = Px(ov, x, y);
                                uint8_t* d = Px(want, x + 2, y);
                                const unsigned rest = 65025u - unsigned(s[3]) * unsigned(sca);
                                for (int ch = 0; ch < destBpp / 8; ++ch) {
                                    const unsigned v = (s[ch] * unsigned(sca) * 255u + d[ch] * rest + 32512u) / 65025u;
                                    d[ch] = uint8_t(std::min(v, 255u));
                                }
                            }
                        }
                        for (const Isa isa : SupportedIsas()) {
                            CImage shown;
                            Duplicate(camera, shown);
                            AlphaBlendImage(shown, 2, 0, ov, uint8_t(sca), nullptr, 0, KernelsFor<ImageKernels>(isa));
                            ASSERT_TRUE(SamePixels(shown, want)) << pc.name << ", " << KeyName(key) << ", SCA " << sca
                                                                 << ", " << destBpp << " bits, " << IsaName(isa);
                        }
                        if (key != OverlayKeyAlpha || invert || !(pic.GetBPP() == 32 && pic.HasAlpha())) continue;
                        // Unturned at zoom 1: picture pixel (x, y) at canvas (x + ox, y + oy).
                        const int ox = ov.GetWidth() / 2 - pic.GetWidth() / 2;
                        const int oy = ov.GetHeight() / 2 - pic.GetHeight() / 2;
                        for (int y = 0; y < pic.GetHeight(); ++y) {
                            for (int x = 0; x < pic.GetWidth(); ++x) {
                                const uint8_t* p = Px(pic, x, y);
                                const double a = p[3] / 255.0 * sca / 255.0;
                                for (int ch = 0; ch < 3; ++ch) {
                                    const double mix = p[ch] * a + Px(camera, x + ox + 2, y + oy)[ch] * (1 - a);
                                    ASSERT_NEAR(Px(want, x + ox + 2, y + oy)[ch], mix, 1.0)
                                        << pc.name << " at " << x << "," << y << ", SCA " << sca;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// A band stored at half transparency shows at half the opacity: white at
// alpha 128 over black, at opacity 255 and 128.
TEST(OverlayKey, HalfTransparentBandShowsAtHalfTheOpacity) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    LogoStoringWhite(stage.m_imgPicture);
    stage.m_treatment.key = OverlayKeyAlpha;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    const CImage& ov = stage.m_imgOverlay;
    const int ox = ov.GetWidth() / 2 - 24, oy = ov.GetHeight() / 2 - 18;
    for (const auto& [sca, shown] : {std::pair{255, 128}, {128, 64}}) {
        for (const Isa isa : SupportedIsas()) {
            CImage view;
            ASSERT_TRUE(view.Create(ov.GetWidth(), ov.GetHeight(), 32));
            AlphaBlendImage(view, 0, 0, ov, uint8_t(sca), nullptr, 0, KernelsFor<ImageKernels>(isa));
            for (int x = 0; x < 48; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_NEAR(Px(view, ox + x, oy + 30)[ch], shown, 1) << "SCA " << sca << " " << IsaName(isa);
                }
            }
        }
    }
}

}  // namespace
