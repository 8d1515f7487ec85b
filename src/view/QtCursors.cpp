#include "view/QtCursors.h"

#include <QBitmap>
#include <QImage>
#include <QWidget>

#include <cmath>

namespace {

// Black pixels of the arrow: a ring about (16, 17) through the hot spot,
// open at the bottom between 45 and 135 degrees (screen angles, y down), with
// an arrowhead on its right-hand end pointing clockwise.
bool ArrowPixel(int x, int y) {
    constexpr double cx = 16, cy = 17, r = 8, gapFrom = 45, gapTo = 135;
    const double dx = x - cx, dy = y - cy;
    const double dist = std::hypot(dx, dy);
    const double deg = std::atan2(dy, dx) * 180.0 / M_PI;
    if (std::abs(dist - r) <= 1.0 && !(deg > gapFrom && deg < gapTo)) return true;
    // Arrowhead: tip ahead of the ring's end along the clockwise tangent,
    // base across the ring.
    const double a = gapFrom * M_PI / 180.0;
    const double ex = cx + r * std::cos(a), ey = cy + r * std::sin(a);
    const double tx = -std::sin(a), ty = std::cos(a);  // clockwise tangent
    const double along = (x - ex) * tx + (y - ey) * ty;
    const double across = (x - ex) * std::cos(a) + (y - ey) * std::sin(a);
    constexpr double length = 6, halfBase = 4.5;
    return along >= -0.5 && along <= length && std::abs(across) <= halfBase * (1.0 - along / length);
}

}  // namespace

QCursor MakeRotationCursor() {
    // Two colours: bitmap 1 is black, mask 1 is drawn. The white outline is
    // every pixel next to a black one.
    QImage bits(32, 32, QImage::Format_MonoLSB), mask(32, 32, QImage::Format_MonoLSB);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool nearBlack = false;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) nearBlack = nearBlack || ArrowPixel(x + i, y + j);
            }
            bits.setPixel(x, y, ArrowPixel(x, y) ? 1 : 0);
            mask.setPixel(x, y, nearBlack ? 1 : 0);
        }
    }
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 16, 9);
}

QtCursors::QtCursors(const QWidget& widget) : m_original(widget.cursor()) {}

bool QtCursors::Select(CursorShape shape, QWidget& widget) const {
    switch (shape) {
        case CursorShape::SizeWE: widget.setCursor(m_sizeWE); return true;
        case CursorShape::Move: widget.setCursor(m_move); return true;
        case CursorShape::Rotate: widget.setCursor(m_rotate); return true;
        case CursorShape::None: break;
    }
    return false;
}

void QtCursors::Restore(QWidget& widget) const { widget.setCursor(m_original); }
