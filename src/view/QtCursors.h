// The view's pointer shapes on Qt cursors: the system's sizing and move
// shapes and the rotation cursor, drawn as a 32x32 two-colour bitmap.
#pragma once

#include <QCursor>

#include "view/Manipulation.h"

class QWidget;

// A clockwise circular arrow, black outlined in white, hot spot (16, 9).
QCursor MakeRotationCursor();

// The cursors of the shapes the handlers name, and the widget's own cursor
// from when the set was made, which Restore puts back.
class QtCursors {
public:
    explicit QtCursors(const QWidget& widget);
    // Makes the shape's cursor current on the widget; false for None.
    bool Select(CursorShape shape, QWidget& widget) const;
    void Restore(QWidget& widget) const;

private:
    QCursor m_original;
    QCursor m_sizeWE{Qt::SizeHorCursor};
    QCursor m_move{Qt::SizeAllCursor};
    QCursor m_rotate{MakeRotationCursor()};
};
