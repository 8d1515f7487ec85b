// The view's CursorSet on Qt cursors: the system's sizing and move shapes and
// the rotation cursor, drawn as a 32x32 two-colour bitmap.
#pragma once

#include <QCursor>

#include "stage/OverlayStage.h"

// A clockwise circular arrow, black outlined in white, hot spot (16, 9).
QCursor MakeRotationCursor();

// Fills the set; slot 0 keeps the cursor current on `widget`. A set loaded
// before is released first.
bool LoadCursors(CursorSet& set, QWidget& widget);
// Makes the slot's cursor current on the widget; false for an invalid or empty slot.
bool SelectCursor(const CursorSet& set, int slot, QWidget& widget);
// Puts slot 0 back on the widget and releases the other slots.
void ReleaseCursors(CursorSet& set, QWidget& widget);
// The cursor held in a slot, or null.
const QCursor* CursorOf(const CursorSet& set, int slot);
