#include "shell/AppIcon.h"

#include <QPixmap>

// The build renders res/mirasoku.svg into this 48x48 PNG in 256 colours, the
// same file that is installed into the icon theme.
QIcon AppIcon() { return QIcon(QPixmap(QStringLiteral(":/icons/mirasoku.png"))); }
