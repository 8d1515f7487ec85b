// The program's icon, drawn at start: 48x48 in 256 colours.
#pragma once

#include <QIcon>
#include <QImage>

// A camera screen with a tilted picture laid over it and its centre box.
QImage DrawAppIcon();
QIcon AppIcon();
