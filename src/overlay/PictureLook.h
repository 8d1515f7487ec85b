// How the overlay shows its picture: in colour as it is, as line art (its
// edges drawn to trace), or in grey.
#pragma once

#include "image/CImage.h"
#include "stage/OverlayStage.h"
#include "stage/PictureTreatment.h"

// The line art's colours: red, blue and green, which stand out on paper, and
// black, the colour of a tracing.
inline constexpr int kLineArtColours = 4;
inline constexpr int kLineArtBlack = 3;
// The line art's widths: 0 draws the edges one picture pixel wide, scaled
// with the picture as the other looks are; 1 to kLineArtWidthMax draw them
// that many view pixels wide at any zoom, smooth.
inline constexpr int kLineArtWidthMax = 3;

// A line art colour's blue, green and red, black as black.
struct LineArtInk {
    uint8_t b = 0, g = 0, r = 0;
};
LineArtInk InkOf(int32_t colour);

// Whether the treatment shows line art drawn at a width in view pixels.
inline bool DrawsLineArtAtWidth(const PictureTreatment& treatment) {
    return treatment.look == PictureLookLineArt && treatment.lineArtWidth >= 1 &&
           treatment.lineArtWidth <= kLineArtWidthMax;
}

// The picture as the look other than colour shows it, made from `source`
// (the picture, 24 or 32 bits) into a 24-bit image of its size, top row
// first, or a 32-bit one with the picture's alpha when it has one:
// - line art: the edges of the grey picture (Canny, with thresholds from the
//   picture's own median grey) in the line art's colour, every other pixel
//   black, which the key makes transparent (black ink is the darkest grey
//   the key keeps);
// - grey: each pixel's luma (BT.601) in all three channels.
// False, with `out` empty, when it cannot be made.
bool MakePictureLook(const CImage& source, int32_t look, int32_t colour, CImage& out);

// The centre lines of the line art at a width in view pixels, one picture
// pixel wide, white on black in a 24-bit image of the source's size: each
// outline once. A picture that is line art already (mostly light, with thin
// dark strokes) gives the middle of its strokes; any other the middle of its
// edges. False, with `out` empty, when they cannot be made.
bool MakeLineArtCentres(const CImage& source, CImage& out);

// The image the builder reads for the treatment's look and key: the picture
// itself in colour, else `kept`, made once for each picture (known by its
// generation), look, colour and key, which `keptKey` records (0: none). For
// the alpha key of a picture with alpha, the look's colours (inverted first
// when the treatment asks) are premultiplied by the alpha there, once, so
// that a build only copies them; for line art at a width in view pixels,
// the centre lines, whatever the colour and the key. Null when that image
// cannot be made.
const CImage* PictureForLook(const PictureTreatment& treatment, const CImage& source, uint64_t pictureGeneration,
                             CImage& kept, uint64_t& keptKey);
