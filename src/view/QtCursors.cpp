#include "view/QtCursors.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace {

QCursor* Slot(const CursorSet& set, int slot) {
    if (slot < 0 || slot > 3) return nullptr;
    return reinterpret_cast<QCursor*>(set.m_hCursor[slot]);
}

void FreeSlot(CursorSet& set, int slot) {
    delete Slot(set, slot);
    set.m_hCursor[slot] = 0;
}

intptr_t Hold(const QCursor& cursor) { return reinterpret_cast<intptr_t>(new QCursor(cursor)); }

// The ring, open at the bottom, and the arrowhead on its right-hand end, as
// one path in cursor pixels.
void DrawArrow(QPainter& p, const QPen& pen, const QBrush& head) {
    constexpr double cx = 16, cy = 17, r = 8;
    // Qt angles are counter-clockwise from three o'clock, in 1/16 degree. The
    // ring runs from the lower left (240 deg) over the top to the lower right (-60 deg).
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(box, 240 * 16, -300 * 16);
    // Arrowhead at the right-hand end, pointing along the clockwise direction.
    const double a = -60.0 * M_PI / 180.0;
    const QPointF tip(cx + r * std::cos(a), cy - r * std::sin(a));
    const QPointF along(-std::sin(a), -std::cos(a));  // clockwise tangent on screen
    const QPointF across(std::cos(a), -std::sin(a));
    const QPointF points[3] = {tip + along * 5.0, tip - across * 4.5 - along * 1.0, tip + across * 4.5 - along * 1.0};
    p.setBrush(head);
    p.drawPolygon(points, 3);
}

}  // namespace

QCursor MakeRotationCursor() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // White outline first, the black arrow over it.
        DrawArrow(p, QPen(Qt::white, 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin), Qt::white);
        DrawArrow(p, QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin), Qt::black);
    }
    // Two colours: bitmap 1 is black, mask 1 is drawn.
    QImage bits(32, 32, QImage::Format_MonoLSB), mask(32, 32, QImage::Format_MonoLSB);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb c = image.pixel(x, y);
            const bool drawn = qAlpha(c) >= 128;
            mask.setPixel(x, y, drawn ? 1 : 0);
            bits.setPixel(x, y, drawn && qGray(c) < 128 ? 1 : 0);
        }
    }
    return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 16, 9);
}

bool LoadCursors(CursorSet& set, QWidget& widget) {
    if (set.m_hCursor[CursorOriginal] != 0) ReleaseCursors(set, widget);
    set.m_hCursor[CursorOriginal] = Hold(widget.cursor());
    set.m_hCursor[CursorSizeWE] = Hold(QCursor(Qt::SizeHorCursor));
    set.m_hCursor[CursorMove] = Hold(QCursor(Qt::SizeAllCursor));
    set.m_hCursor[CursorRotate] = Hold(MakeRotationCursor());
    return true;
}

bool SelectCursor(const CursorSet& set, int slot, QWidget& widget) {
    const QCursor* cursor = Slot(set, slot);
    if (!cursor) return false;
    widget.setCursor(*cursor);
    return true;
}

void ReleaseCursors(CursorSet& set, QWidget& widget) {
    SelectCursor(set, CursorOriginal, widget);
    for (int slot = 0; slot < 4; ++slot) FreeSlot(set, slot);
}

const QCursor* CursorOf(const CursorSet& set, int slot) { return Slot(set, slot); }
