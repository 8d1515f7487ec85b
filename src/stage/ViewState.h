// The view's own state beyond the back buffer, the display scale and the
// handles: what the last paint showed, how the handles are drawn, where the
// camera picture lies, the builds made for the view, and the look's picture
// those builds keep.
#pragma once

#include <cstdint>

#include "image/CImage.h"

struct ViewState {
    // The frame the last paint showed.
    uint64_t shownSerial = 0;
    int64_t shownClock = 0;
    // Each handle frame drawn with a dark line on its outside as well, so
    // that it shows on light pictures too.
    bool handlesEmphasised = false;
    // The camera picture shown at one scale for x and y, centred between
    // black bars, in place of stretched over the whole view; and where its
    // top-left corner then lies in the view (0, 0 while stretched).
    bool keepProportions = false;
    // Every picture opened from now on starts fitted to the view rather than
    // at its own size in the top-left corner.
    bool openFitted = false;
    // A picture opened (or pasted) starts fully opaque rather than at the
    // opacity shown before.
    bool openOpaque = false;
    int32_t pictureLeft = 0;
    int32_t pictureTop = 0;
    // Overlay builds that succeeded: a command that has another command build
    // the overlay tells from it whether that build succeeded.
    uint32_t overlayBuilds = 0;
    // The picture made for a look other than colour by the builds on the
    // user-interface thread, with the picture's generation, look and colour
    // it was made for (0: none).
    CImage lookPicture;
    uint64_t lookKey = 0;
};
