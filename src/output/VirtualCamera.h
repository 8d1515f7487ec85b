// The clean output as a camera for other programs: a PipeWire video source
// node named "Mirasoku", or a v4l2 loopback device.
#pragma once

#include <linux/videodev2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

// What a video device tells of itself (VIDIOC_QUERYCAP).
struct VideoDeviceInfo {
    std::string path;
    std::string driver;
    std::string card;  // the device's own name
};
// The device's answer read from its fixed, not always terminated fields.
VideoDeviceInfo DeviceInfoOf(const std::string& path, const v4l2_capability& caps);
// Asks the device at `path`; none when it is no video device.
std::optional<VideoDeviceInfo> QueryVideoDevice(const std::string& path);
// The video devices (videoN) in `folder` that `query` answers for, in the
// order of their numbers.
using VideoDeviceQuery = std::function<std::optional<VideoDeviceInfo>(const std::string& path)>;
std::vector<VideoDeviceInfo> VideoDevicesIn(const std::filesystem::path& folder,
                                            const VideoDeviceQuery& query = QueryVideoDevice);
// The loopback devices among `devices`, as targets named after their card.
std::vector<CameraTarget> LoopbackTargets(const std::vector<VideoDeviceInfo>& devices);

// The camera's messages, the program's own words, each with its parts to
// fill in (%s) for the shell's translation:
// an element not installed (the element, its package),
inline constexpr const char kCameraMissingPackageText[] =
    "仮想カメラに必要な GStreamer の要素 %s がありません。パッケージ %s を入れてください。";
// the output not starting or failing once sending (GStreamer's message).
inline constexpr const char kCameraFailedText[] = "仮想カメラを使えません: %s";
// The message for a failure told by the camera's OnFailure.
std::string CameraFailureMessage(const OutputFailure& failure);

// The pipeline's tail for a target: YUY2, the format every camera reader
// takes, to a PipeWire video source node or the loopback device.
std::string CameraTail(const CameraTarget& target);

class VirtualCamera : public IOutputSink {
public:
    static std::unique_ptr<VirtualCamera> Start(const CameraTarget& target, int width, int height,
                                                GstOutput::OnFailure onFailure, std::string& error, Log* log);
    ~VirtualCamera() override;

    std::optional<int64_t> Take(int64_t clockNs) override;
    bool Wants(int64_t clockNs) const override;
    void Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) override;
    void CountDropped() override;

    // Pictures handed to the pipeline, and frames taken but not sent.
    uint64_t Sent() const { return m_sent.load(); }
    uint64_t Dropped() const { return m_dropped.load(); }

private:
    VirtualCamera() = default;
    OutputPacer m_pacer = OutputPacer::Live();  // user-interface thread
    const int64_t m_frameNs = m_pacer.FrameDurationNs();
    std::unique_ptr<GstOutput> m_output;
    std::atomic<uint64_t> m_sent{0}, m_dropped{0};
};
