// Line art drawn at a width in view pixels: constant width at any zoom,
// smooth edges, one line per outline, and the drawing against its reference.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "overlay/BuildOverlay.h"
#include "overlay/LineArtStrokes.h"
#include "overlay/PictureLook.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"

namespace {

// White paper, bottom-up as pictures from files are, with black ink where
// `ink(x, y)` says.
template <class Ink>
void Paper(CImage& picture, int w, int h, Ink ink) {
    picture.Destroy();
    ASSERT_TRUE(picture.Create(w, h, 24));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t v = ink(x, y) ? 20 : 245;
            SetPixel(picture, x, y, v, v, v);
        }
    }
}

// The outline of the rectangle from (x0, y0) to (x1, y1), `stroke` pixels
// wide inwards: an outline drawing.
auto Outline(int x0, int y0, int x1, int y1, int stroke) {
    return [=](int x, int y) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        const bool hole = x >= x0 + stroke && x < x1 - stroke && y >= y0 + stroke && y < y1 - stroke;
        return inside && !hole;
    };
}

// Builds the stage's picture as line art `width` view pixels wide.
void BuildLines(OverlayStage& stage, int width, float zoom, int32_t colour = 0) {
    ScriptedDialogs dialogs;
    stage.m_treatment.look = PictureLookLineArt;
    stage.m_treatment.lineArtWidth = width;
    stage.m_treatment.lineArtColour = colour;
    stage.m_fZoom = zoom;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
}

uint8_t Alpha(const CImage& overlay, int x, int y) { return Px(overlay, x, y)[3]; }

// The runs of drawn pixels along row y.
int CrossingsOfRow(const CImage& overlay, int y) {
    int runs = 0;
    for (int x = 0; x < overlay.GetWidth(); ++x)
        runs += Alpha(overlay, x, y) != 0 && (x == 0 || Alpha(overlay, x - 1, y) == 0);
    return runs;
}

// A straight line keeps its width in canvas pixels at every zoom: the
// coverage summed across it, down the middle column through the rectangle's
// top side, is the width; there is one line there, not two.
TEST(LineArt, KeepsItsWidthInViewPixelsAtAnyZoom) {
    OverlayStage stage;
    Paper(stage.m_imgPicture, 200, 160, Outline(40, 30, 160, 130, 3));
    for (const float zoom : {0.25f, 1.0f, 4.0f}) {
        for (const int width : {1, 2, 3}) {
            BuildLines(stage, width, zoom);
            const CImage& overlay = stage.m_imgOverlay;
            const int n = overlay.GetWidth(), middle = n / 2;
            double covered = 0;
            int runs = 0;
            for (int y = 0; y < middle; ++y) {
                covered += Alpha(overlay, middle, y) / 255.0;
                runs += Alpha(overlay, middle, y) != 0 && (y == 0 || Alpha(overlay, middle, y - 1) == 0);
            }
            EXPECT_NEAR(covered, width, 0.05) << "zoom " << zoom << ", width " << width;
            EXPECT_EQ(runs, 1) << "zoom " << zoom << ", width " << width;
        }
    }
}

// One line per outline, whatever the drawing: the middle row of an outline
// drawing with thin or thick strokes, of a filled silhouette and of a grey
// photo-like square crosses two lines, the square's left and right sides.
TEST(LineArt, AnOutlineGivesOneLine) {
    struct Case {
        const char* name;
        std::function<bool(int, int)> ink;
    };
    const Case cases[] = {
        {"thin outline", Outline(30, 30, 90, 90, 2)},
        {"thick outline", Outline(30, 30, 90, 90, 6)},
        {"silhouette", Outline(30, 30, 90, 90, 30)},
    };
    for (const Case& c : cases) {
        for (const float zoom : {1.0f, 4.0f}) {
            OverlayStage stage;
            Paper(stage.m_imgPicture, 120, 120, c.ink);
            BuildLines(stage, 2, zoom);
            EXPECT_EQ(CrossingsOfRow(stage.m_imgOverlay, stage.m_imgOverlay.GetHeight() / 2), 2)
                << c.name << " at zoom " << zoom;
        }
    }
    // A photo: mid-grey square on darker grey, no paper. Its edge's line.
    OverlayStage stage;
    ASSERT_TRUE(stage.m_imgPicture.Create(120, 120, 24));
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            const uint8_t v = (x >= 30 && x < 90 && y >= 30 && y < 90) ? 160 : 90;
            SetPixel(stage.m_imgPicture, x, y, v, v, v);
        }
    }
    BuildLines(stage, 2, 2.0f);
    EXPECT_EQ(CrossingsOfRow(stage.m_imgOverlay, stage.m_imgOverlay.GetHeight() / 2), 2) << "photo";
}

// A slanted line is smooth: its edge pixels are partly covered, in many
// steps, and no row across it jumps from clear to full at once.
TEST(LineArt, DiagonalsAreSmooth) {
    OverlayStage stage;
    // A stroke from the top left down at about 30 degrees, 2 pixels thick.
    Paper(stage.m_imgPicture, 120, 80,
          [](int x, int y) { return x > 10 && x < 110 && std::abs(y - (10 + x / 2)) <= 1; });
    for (const int width : {1, 2, 3}) {
        BuildLines(stage, width, 4.0f);
        std::set<int> partial;
        int rowsSmooth = 0, rows = 0;
        const CImage& overlay = stage.m_imgOverlay;
        for (int y = 0; y < overlay.GetHeight(); y += 7) {
            bool drawn = false, soft = false;
            for (int x = 0; x < overlay.GetWidth(); ++x) {
                const uint8_t a = Alpha(overlay, x, y);
                drawn = drawn || a != 0;
                if (a != 0 && a != 255) partial.insert(a), soft = true;
            }
            rows += drawn;
            rowsSmooth += soft;
        }
        EXPECT_GE(partial.size(), 10u) << "width " << width;
        EXPECT_GT(rows, 10) << "width " << width;
        EXPECT_EQ(rowsSmooth, rows) << "width " << width;
    }
}

// Every colour, black among them: a fully covered pixel is the ink itself,
// opaque, a partly covered one the ink premultiplied by its coverage.
TEST(LineArt, DrawsInEachColourBlackToo) {
    OverlayStage stage;
    Paper(stage.m_imgPicture, 100, 100, Outline(20, 20, 80, 80, 3));
    for (int colour = 0; colour < kLineArtColours; ++colour) {
        BuildLines(stage, 3, 2.0f, colour);
        const LineArtInk ink = InkOf(colour);
        int full = 0;
        const CImage& overlay = stage.m_imgOverlay;
        for (int y = 0; y < overlay.GetHeight(); ++y) {
            for (int x = 0; x < overlay.GetWidth(); ++x) {
                const uint8_t* p = Px(overlay, x, y);
                const unsigned a = p[3];
                ASSERT_EQ(p[0], (ink.b * a + 127) / 255) << colour << " at " << x << "," << y;
                ASSERT_EQ(p[1], (ink.g * a + 127) / 255) << colour << " at " << x << "," << y;
                ASSERT_EQ(p[2], (ink.r * a + 127) / 255) << colour << " at " << x << "," << y;
                full += a == 255;
            }
        }
        EXPECT_GT(full, 200) << colour;
    }
    const LineArtInk black = InkOf(kLineArtBlack);
    EXPECT_TRUE(black.b == 0 && black.g == 0 && black.r == 0);
}

// The lines lie where the picture's own pixels show: every line pixel of a
// mirrored, flipped, turned or fitted build is near the one-pixel line art
// the builder stretches for the same shape.
TEST(LineArt, FollowsTheShapeOfTheOverlay) {
    // An off-centre outline and a slanted stroke, so that a turn-over shows.
    auto ink = [](int x, int y) {
        return Outline(10, 15, 50, 45, 2)(x, y) || (x >= 55 && x < 95 && std::abs(y - (x - 45)) <= 1);
    };
    struct Case {
        const char* name;
        bool mirrored, flipped;
        float angle;
        bool fitted;
    };
    const Case cases[] = {{"plain", false, false, 0.0f, false},
                          {"mirrored", true, false, 0.0f, false},
                          {"flipped", false, true, 0.0f, false},
                          {"turned", false, false, 0.6f, false},
                          {"fitted", true, false, 0.3f, true}};
    for (const Case& c : cases) {
        OverlayStage stage;
        Paper(stage.m_imgPicture, 100, 60, ink);
        stage.m_treatment.mirrored = c.mirrored;
        stage.m_treatment.flipped = c.flipped;
        stage.m_fAngle = c.angle;
        if (c.fitted) {
            const double x[4] = {10, 90, 100, 0}, y[4] = {0, 5, 60, 55};
            stage.m_treatment.fit.active = true;
            std::copy(x, x + 4, stage.m_treatment.fit.x);
            std::copy(y, y + 4, stage.m_treatment.fit.y);
        }
        BuildLines(stage, 0, 2.0f);
        CImage edges;
        Duplicate(stage.m_imgOverlay, edges);
        BuildLines(stage, 1, 2.0f);
        const CImage& lines = stage.m_imgOverlay;
        ASSERT_EQ(lines.GetWidth(), edges.GetWidth()) << c.name;
        const int n = lines.GetWidth(), reach = 6;  // two picture pixels at zoom 2, and the stroke's half
        int drawn = 0, stray = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (Alpha(lines, x, y) < 128) continue;  // the line's middle
                ++drawn;
                bool near = false;
                for (int v = std::max(0, y - reach); v <= std::min(n - 1, y + reach) && !near; ++v)
                    for (int u = std::max(0, x - reach); u <= std::min(n - 1, x + reach) && !near; ++u)
                        near = Alpha(edges, u, v) != 0;
                stray += !near;
            }
        }
        EXPECT_GT(drawn, 300) << c.name;
        EXPECT_EQ(stray, 0) << c.name;
    }
}

// The centre lines are made once for a picture: another colour or width
// draws them again without making them anew; another picture has its own.
TEST(LineArt, KeepsItsCentreLinesAcrossColoursAndWidths) {
    OverlayStage stage;
    Paper(stage.m_imgPicture, 80, 80, Outline(20, 20, 60, 60, 2));
    BuildLines(stage, 1, 1.0f);
    const uint64_t made = stage.m_view.lookPicture.Generation();
    BuildLines(stage, 3, 1.0f, kLineArtBlack);
    EXPECT_EQ(stage.m_view.lookPicture.Generation(), made);
    BuildLines(stage, 0, 1.0f);
    EXPECT_NE(stage.m_view.lookPicture.Generation(), made);

    // Another picture draws its own lines, not those traced before.
    BuildLines(stage, 2, 1.0f);
    Paper(stage.m_imgPicture, 80, 80, Outline(10, 30, 70, 50, 2));
    BuildLines(stage, 2, 1.0f);
    OverlayStage fresh;
    Paper(fresh.m_imgPicture, 80, 80, Outline(10, 30, 70, 50, 2));
    BuildLines(fresh, 2, 1.0f);
    EXPECT_TRUE(SamePixels(stage.m_imgOverlay, fresh.m_imgOverlay));
}

// The banded drawing gives the reference's bytes, on one thread or many:
// segments long and short, slanted and level, dots, partly or wholly off the
// canvas, far away, and the traced lines of a drawing turned and fitted.
TEST(LineArt, DrawingMatchesItsReference) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> inside(-8.0, 72.0), step(-6.0, 6.0);
    std::vector<LineSegment> segments;
    for (int i = 0; i < 60; ++i) {
        const LinePoint a{inside(rng), inside(rng)};
        const LinePoint b = i % 3 == 0 ? LinePoint{a.x + step(rng) * 8, a.y + step(rng) * 8}
                                       : LinePoint{a.x + step(rng), a.y + step(rng)};
        segments.push_back({a, b});
    }
    segments.push_back({{20.5, 30.0}, {20.5, 30.0}});    // a dot
    segments.push_back({{-5.0, 10.25}, {90.0, 10.25}});  // level, through the canvas
    segments.push_back({{33.0, -20.0}, {33.0, 99.0}});   // upright, through the canvas
    segments.push_back({{1e9, 1e9}, {2e9, -1e9}});       // far away
    segments.push_back({{0.0, 0.0}, {1e300, 5.0}});      // nearly without end
    OverlayStage stage;
    Paper(stage.m_imgPicture, 40, 30,
          [](int x, int y) { return std::abs(x - y) <= 1 || (x - 25) * (x - 25) + (y - 15) * (y - 15) < 40; });
    OverlayShape shape = ShapeOf(stage);
    shape.treatment.look = PictureLookLineArt;
    shape.angle = 0.4f;
    shape.treatment.fit.active = true;
    const double fx[4] = {4, 36, 40, 0}, fy[4] = {0, 2, 30, 28};
    std::copy(fx, fx + 4, shape.treatment.fit.x);
    std::copy(fy, fy + 4, shape.treatment.fit.y);
    CImage centres;
    ASSERT_TRUE(MakeLineArtCentres(stage.m_imgPicture, centres));
    const std::vector<LineSegment> traced = PlaceOnCanvas(TraceCentreLines(centres), shape, 40, 30, 60, 45, 70);
    ASSERT_GT(traced.size(), 10u);
    for (const std::vector<LineSegment>* set : {static_cast<const std::vector<LineSegment>*>(&segments), &traced}) {
        for (const double width : {1.0, 2.0, 3.0}) {
            CImage want;
            ASSERT_TRUE(want.Create(70, 70, 32, CImage::createAlphaChannel));
            DrawLineSegmentsPlain(*set, width, InkOf(1), want);
            for (const int threads : {1, 4}) {
                omp_set_num_threads(threads);
                CImage got;
                ASSERT_TRUE(got.Create(70, 70, 32, CImage::createAlphaChannel));
                DrawLineSegments(*set, width, InkOf(1), got);
                EXPECT_TRUE(SamePixels(got, want)) << "width " << width << ", threads " << threads;
            }
            omp_set_num_threads(omp_get_num_procs());
        }
    }
}

}  // namespace
