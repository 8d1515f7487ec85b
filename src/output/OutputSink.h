// Where the clean output goes: a recording, a time-lapse, a camera for other
// programs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "image/CImage.h"

class IOutputSink {
public:
    virtual ~IOutputSink() = default;
    // User-interface thread: the time this frame gets in the output, or none
    // when the output leaves it out (its pacing). Taking it counts it.
    virtual std::optional<int64_t> Take(int64_t clockNs) = 0;
    // Cheap check, user-interface thread: would Take take it?
    virtual bool Wants(int64_t clockNs) const = 0;
    // The output worker's thread: the picture for a frame taken at `stampNs`.
    // Never blocks: an output that cannot keep up drops it and counts it.
    virtual void Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) = 0;
    // A frame taken but never pushed (superseded before its turn): counted
    // as dropped. Any thread.
    virtual void CountDropped() = 0;
};
