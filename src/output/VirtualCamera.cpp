#include "output/VirtualCamera.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "output/GstOutput.h"

namespace {

constexpr int kCameraFps = 30;

// A camera shows each frame as soon as it is made: the sinks never wait
// on the clock. The converted pictures reach the PipeWire sink through an
// element that answers the allocation query itself: videoconvert writing
// straight into pipewiresink's own buffers fails ("invalid video buffer")
// and crashes the pipeline, while pipewiresink copies a buffer of ours.
constexpr char kPipeWireTail[] =
    "capsfilter caps=video/x-raw,format=YUY2 ! identity drop-allocation=true ! "
    "pipewiresink mode=provide sync=false client-name=Mirasoku "
    "stream-properties=\"props,media.class=Video/Source,media.role=Camera,"
    "node.name=Mirasoku,node.description=Mirasoku\"";

const std::vector<NeededElement> kPipeWireNeeds = {
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"videoscale", "gstreamer1.0-plugins-base"},
    {"pipewiresink", "gstreamer1.0-pipewire"},
};
const std::vector<NeededElement> kLoopbackNeeds = {
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"videoscale", "gstreamer1.0-plugins-base"},
    {"v4l2sink", "gstreamer1.0-plugins-good"},
};

// A fixed-size text field of the kernel's answer, up to its first NUL.
template <size_t N>
std::string FieldText(const __u8 (&field)[N]) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, N));
}

// The N of a device named videoN, or -1.
int VideoNumber(const std::string& name) {
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    int number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 100'000) return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

VideoDeviceInfo DeviceInfoOf(const std::string& path, const v4l2_capability& caps) {
    return {path, FieldText(caps.driver), FieldText(caps.card)};
}

std::optional<VideoDeviceInfo> QueryVideoDevice(const std::string& path) {
    // Non-blocking and read-only: asking a camera in use what it is does not disturb it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability caps{};
    int result;
    do {
        result = ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (result < 0 && errno == EINTR);
    close(fd);
    if (result < 0) return std::nullopt;
    return DeviceInfoOf(path, caps);
}

std::vector<VideoDeviceInfo> VideoDevicesIn(const std::filesystem::path& folder, const VideoDeviceQuery& query) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const int number = VideoNumber(entry.path().filename().string());
        if (number >= 0) found.emplace_back(number, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<VideoDeviceInfo> devices;
    for (const auto& [number, path] : found) {
        if (auto device = query(path)) devices.push_back(std::move(*device));
    }
    return devices;
}

std::vector<CameraTarget> LoopbackTargets(const std::vector<VideoDeviceInfo>& devices) {
    std::vector<CameraTarget> targets;
    for (const VideoDeviceInfo& device : devices) {
        if (device.driver != "v4l2 loopback") continue;
        const std::string card = device.card.empty() ? "v4l2 loopback" : device.card;
        targets.push_back({device.path, card + " (" + device.path + ")"});
    }
    return targets;
}

std::vector<CameraTarget> LoopbackDevices() { return LoopbackTargets(VideoDevicesIn("/dev")); }

std::string CameraTail(const CameraTarget& target) {
    if (target.device.empty()) return kPipeWireTail;
    // The path is one of /dev's names, quoted for the pipeline's parser.
    return "capsfilter caps=video/x-raw,format=YUY2 ! v4l2sink sync=false device=\"" + target.device + "\"";
}

std::string CameraFailureMessage(const OutputFailure& failure) {
    return FormatMessage(kCameraFailedText, failure.text.c_str());
}

std::unique_ptr<VirtualCamera> VirtualCamera::Start(const CameraTarget& target, int width, int height,
                                                    GstOutput::OnFailure onFailure, std::string& error, Log* log) {
    if (const NeededElement* missing = MissingElement(target.device.empty() ? kPipeWireNeeds : kLoopbackNeeds)) {
        error = FormatMessage(kCameraMissingPackageText, missing->element, missing->package);
        return nullptr;
    }
    OutputFailure failure;
    auto output = GstOutput::Start(CameraTail(target), width, height, kCameraFps, std::move(onFailure), failure.text,
                                   log);
    if (!output) {
        error = CameraFailureMessage(failure);
        return nullptr;
    }
    std::unique_ptr<VirtualCamera> camera(new VirtualCamera());
    camera->m_output = std::move(output);
    return camera;
}

VirtualCamera::~VirtualCamera() = default;

std::optional<int64_t> VirtualCamera::Take(int64_t clockNs) { return m_pacer.Take(clockNs); }

bool VirtualCamera::Wants(int64_t clockNs) const { return m_pacer.Wants(clockNs); }

void VirtualCamera::Push(const std::shared_ptr<const CImage>& picture, int64_t stampNs) {
    std::atomic<uint64_t>& count = m_output->Push(picture, stampNs, m_frameNs) ? m_sent : m_dropped;
    ++count;
}

void VirtualCamera::CountDropped() { ++m_dropped; }
