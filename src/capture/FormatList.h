// The formats a source offers, read from its caps.
#pragma once

#include <gst/gst.h>

#include <vector>

#include "capture/CaptureFormats.h"

// The formats of a caps list, in its order: every width, height and frame rate
// of each structure the pipeline can decode (raw, Motion-JPEG, DV) in system
// memory. A list counts as its values. A range counts as a few values inside
// it: for sizes its largest (when not absurdly large) and the common sizes that
// fit, or its smallest when none does; for frame rates its highest (when not
// absurdly high) and the common rates below it.
std::vector<OfferedFormat> OfferedFormatsOf(const GstCaps* caps);

// The formats of an opened source element: the device's own list when the
// device monitor gave one, else what its source pad answers once open; none
// when it cannot be opened.
std::vector<OfferedFormat> QuerySourceFormats(GstElement* source, const GstCaps* deviceCaps);
