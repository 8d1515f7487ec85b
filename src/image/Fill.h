// Rectangles filled or framed in one colour.
#pragma once

#include "image/CImage.h"
#include "image/Draw.h"

// Fills or frames a rectangle with black or white; 32-bit pixels get alpha 0.
void FillRectColor(CImage& dest, const RECT& r, ColorRef c);
// The image outside `inner`, where a picture does not cover it, filled with
// `color` (the black bars beside a picture kept in its proportions).
void FillOutside(CImage& image, const RECT& inner, ColorRef color);
void FrameRectColor(CImage& dest, const RECT& r, ColorRef c);
