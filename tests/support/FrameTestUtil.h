// Camera frames as the tests hand them on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "stage/CameraFrames.h"

// A new camera frame, written and published as the capture thread does: it
// starts as a copy of the current frame and `draw` changes it.
template <class Draw>
void PublishFrame(CameraFrames& frames, Draw&& draw, int64_t clock = 0) {
    const CImage& current = frames.Current();
    CImage* next = frames.BeginFrame();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->GetStorageSize(), current.GetStorageSize());
    std::memcpy(next->GetStorage(), current.GetStorage(), static_cast<size_t>(current.GetStorageSize()));
    draw(*next);
    frames.PublishFrame(clock);
}
