// The program's icon: 48x48 in 256 colours, from the program's resources.
#pragma once

#include <QIcon>

// A camera screen with a tilted picture laid over it and its centre box.
QIcon AppIcon();
