// How the overlay shows its picture: in colour as it is, as line art (its
// edges drawn to trace), or in grey.
#pragma once

#include "image/CImage.h"
#include "stage/OverlayStage.h"
#include "stage/PictureTreatment.h"

// The line art's colours, which stand out on paper: red, blue, green.
inline constexpr int kLineArtColours = 3;

// The picture as the look other than colour shows it, made from `source`
// (the picture, 24 or 32 bits) into a 24-bit image of its size, top row
// first, or a 32-bit one with the picture's alpha when it has one:
// - line art: the edges of the grey picture (Canny, with thresholds from the
//   picture's own median grey) in the line art's colour, every other pixel black,
//   which the key makes transparent;
// - grey: each pixel's luma (BT.601) in all three channels.
// False, with `out` empty, when it cannot be made.
bool MakePictureLook(const CImage& source, int32_t look, int32_t colour, CImage& out);

// The image the builder reads for the treatment's look and key: the picture itself
// in colour, else `kept`, made once for each picture (known by its
// generation), look, colour and key, which `keptKey` records (0: none). For
// the alpha key of a picture with alpha, the look's colours (inverted first
// when the treatment asks) are premultiplied by the alpha there, once, so that a
// build only copies them. Null when that image cannot be made.
const CImage* PictureForLook(const PictureTreatment& treatment, const CImage& source, uint64_t pictureGeneration,
                             CImage& kept, uint64_t& keptKey);
