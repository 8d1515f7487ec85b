// Text drawn on a borrowed context.
#pragma once

#include <string_view>

#include "image/Draw.h"

// The GDI-shaped entry point: draws with the context's text painter.
bool TextOutA(CImageDC* dc, int x, int y, std::string_view utf8);
