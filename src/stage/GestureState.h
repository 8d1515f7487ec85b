// What the view's manipulation keeps about the gesture under way, beyond the
// drag mode and its anchor.
#pragma once

#include <cstdint>

struct GestureState {
    // The fit's corners shown to be dragged, and the corner a drag moves.
    bool fitting = false;
    int32_t fitCorner = 0;
    // The current gesture (a press and its drag, or a key) had a shape
    // refused and showed why: further refusals in it show nothing.
    bool refused = false;
    // The fit corner dragged is held at the edge of the shapes the fit
    // accepts (the drag would fold it): the view says so beside it.
    bool cornerHeld = false;

    bool operator==(const GestureState&) const = default;
};
