// The clean output as a camera for other programs: a PipeWire video source
// node named "Mirasoku", or a v4l2 loopback device.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "output/GstOutput.h"
#include "output/OutputPacer.h"
#include "output/OutputSink.h"

struct CameraTarget {
    std::string device;  // empty for PipeWire; else the loopback device's path
    std::string name;    // what the menu shows
};

// The v4l2 loopback devices there are (/dev/video* whose driver is v4l2 loopback).
std::vector<CameraTarget> LoopbackDevices();

class VirtualCamera : public IOutputSink {
public:
    static std::unique_ptr<VirtualCamera> Start(const CameraTarget& target, int width, int height,
                                                GstOutput::OnFailure onFailure, std::string& error, Log* log);
    ~VirtualCamera() override;

    std::optional<int64_t> Take(int64_t clockNs) override;
    bool Wants(int64_t clockNs) const override;
    void Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) override;
    void CountDropped() override;

private:
    VirtualCamera() = default;
    OutputPacer m_pacer = OutputPacer::Live();
    std::unique_ptr<GstOutput> m_output;
    std::atomic<uint64_t> m_sent{0}, m_dropped{0};
};
