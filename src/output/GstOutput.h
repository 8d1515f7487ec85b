// A GStreamer pipeline fed with the clean output: `appsrc ! videoconvert !
// videoscale ! <tail>`, the tail naming what the pictures become (an encoder
// and a file, a PipeWire source node, a v4l2 loopback device).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/CImage.h"

class Log;

// An element a tail needs and the Debian package that brings it.
struct NeededElement {
    const char* element;
    const char* package;
};

// One of the outputs' messages with its parts filled in: `format` holds up
// to two "%s", which `a` and `b` take in turn.
std::string FormatMessage(const char* format, const std::string& a, const std::string& b = {});

// The first needed element GStreamer does not have, or null.
const NeededElement* MissingElement(const std::vector<NeededElement>& needs);

// How a pipeline ended on its own, told on the user-interface thread.
struct OutputFailure {
    std::string text;      // GStreamer's message
    bool noSpace = false;  // the disk is full
};

class GstOutput {
public:
    using OnFailure = std::function<void(const OutputFailure&)>;

    // Builds and starts the pipeline for pictures of `width` x `height` at
    // up to `fps` frames a second; null with `error` set when it cannot.
    // `onFailure` runs on the user-interface thread (the bus watch on the
    // GLib main loop) when the pipeline fails once running.
    static std::unique_ptr<GstOutput> Start(const std::string& tail, int width, int height, int fps,
                                            OnFailure onFailure, std::string& error, Log* log);
    ~GstOutput();  // stops at once (Finish first to end a file properly)

    // Any one thread: hands the picture on without copying it. Never blocks:
    // false, and the picture dropped, when the pipeline still holds its limit
    // of pictures not yet taken. A picture of another size is scaled to the
    // pipeline's.
    bool Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs, int64_t durationNs);
    // Ends the stream and waits (up to `timeoutMs`) for its end to reach the
    // sink, so that a file is complete; then stops. False when it did not.
    bool Finish(int timeoutMs);

private:
    GstOutput();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
