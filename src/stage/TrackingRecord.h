// What the tracking step keeps on the stage: its method, where the template
// was cut, and where the paint's last search found it.
#pragma once

#include <cstdint>

// How the tracking step finds the template again. Exact: the subsampled
// brute-force search, every result equal to the plain loop's (the default).
// Follow: registration of each frame against the template (translation, turn
// and scale), made for flat, noisy content such as a drawing on paper.
enum TrackingMethod : int32_t { TrackingExact = 0, TrackingFollow = 1 };

// Where the template was cut and how the overlay lay then: the follow
// method places, turns and zooms the overlay relative to this.
struct TemplatePose {
    int32_t left = 0, top = 0;        // the template's top-left pixel in the frame
    double centreX = 0, centreY = 0;  // the overlay's centre, frame pixels
    float angle = 0.0f, zoom = 1.0f;  // m_fAngle and m_fZoom

    bool operator==(const TemplatePose&) const = default;
};

// Where the last exact search found the template. The next search scores
// that place first, for a close bound from the start; it changes how soon
// other places are dropped, never the place found.
struct SearchHint {
    bool valid = false;
    int32_t left = 0, top = 0;

    bool operator==(const SearchHint&) const = default;
};

struct TrackingRecord {
    int32_t method = TrackingExact;
    TemplatePose pose;  // set with each new m_imgTemplate
    SearchHint hint;    // the paint's own searches

    bool operator==(const TrackingRecord&) const = default;
};
