/*
 * Draws UTF-8 text on a context's image with its painter and colours, or returns false when one is
 * missing.
 */
#include "image/Text.h"

bool TextOutA(CImageDC* dc, int x, int y, std::string_view utf8) {
    if (dc == nullptr || dc->GetTextPainter() == nullptr) return false;
    CImage& img = *dc->Image();
    if (img.IsNull()) return false;
    dc->GetTextPainter()->DrawText(img, x, y, utf8, dc->GetTextColor(), dc->GetBkColor());
    return true;
}
