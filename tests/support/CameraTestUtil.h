// Cameras of the tests' own for the camera command.
#pragma once

#include <utility>

#include "capture/SourceChoice.h"

// The camera command opens the element `make` returns (a new floating
// reference, or null for "no source") in place of a device.
inline SourceChoice ElementSource(SourceElementFactory make) {
    SourceChoice choice;
    choice.kind = SourceChoice::Element;
    choice.make = std::move(make);
    return choice;
}
