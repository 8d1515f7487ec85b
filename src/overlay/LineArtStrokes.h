// Line art drawn at the overlay's own resolution: the picture's centre lines
// (MakeLineArtCentres) traced into smooth paths, carried to the canvas as the
// builder carries the picture (zoom, turn-over, fit, rotation) and drawn with
// coverage at a width in canvas pixels, so that a line keeps its width and
// its smooth edges at any zoom.
#pragma once

#include <vector>

#include "image/CImage.h"
#include "stage/OverlayShape.h"
#include "overlay/PictureLook.h"

struct LinePoint {
    double x = 0.0, y = 0.0;
};
using LinePath = std::vector<LinePoint>;

// One straight piece of a drawn line, in canvas pixels, the centre of pixel
// (x, y) at (x, y). A piece of length 0 is a dot.
struct LineSegment {
    LinePoint a, b;
};

// The centre lines of `centres` (any non-black pixel is on a line) as paths
// in picture pixels, a pixel's centre at (x + 0.5, y + 0.5): each run of
// pixels between line ends and crossings once, its stair steps smoothed and
// its points thinned to those a straight piece cannot stand for.
std::vector<LinePath> TraceCentreLines(const CImage& centres);
// The same, traced once for each image (known by its generation) on each
// thread that asks, and kept there until it asks for another: a drag that
// builds again and again draws the paths it traced at its first build.
const std::vector<LinePath>& TracedCentreLines(const CImage& centres);

// The paths of a pictureW x pictureH picture on the n x n canvas of `shape`,
// as the builder places the picture's pixels there. A path that a fit
// carries over the horizon is broken where it does.
std::vector<LineSegment> PlaceOnCanvas(const std::vector<LinePath>& paths, const OverlayShape& shape, int pictureW,
                                       int pictureH, int zoomedW, int zoomedH, int n);

// Draws the segments `width` canvas pixels wide in `ink` onto a 32-bit
// overlay that is transparent where nothing is drawn: each pixel covers the
// share of itself that lies within width / 2 of a segment (its centre's
// distance to the nearest segment, less width / 2, from half a pixel in to
// half a pixel out), stored premultiplied, the most covered segment winning.
void DrawLineSegments(const std::vector<LineSegment>& segments, double width, LineArtInk ink, CImage& overlay);
// The same, every pixel against every segment: the reference the drawing is
// checked against.
void DrawLineSegmentsPlain(const std::vector<LineSegment>& segments, double width, LineArtInk ink, CImage& overlay);
