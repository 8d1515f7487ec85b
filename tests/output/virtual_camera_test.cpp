// The camera for other programs: a PipeWire client of its own process reads
// the frames (run by with_pipewire.sh, which starts PipeWire for it), and the
// choice of loopback devices.
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "support/VideoFileTestUtil.h"
#include "output/VirtualCamera.h"

extern char** environ;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int64_t kFrameNs = 33'333'333;
constexpr size_t kYuy2Bytes = size_t{kWidth} * kHeight * 2;

// Waits for `done` up to a generous limit: a slow machine only waits longer.
template <typename Done>
bool WaitFor(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string CommandOutput(const char* command) {
    std::string text;
    if (FILE* pipe = popen(command, "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
        pclose(pipe);
    }
    return text;
}

// The properties of the PipeWire node named `name`, as `pw-cli ls Node`
// lists them (a line `id N, type ...` and then lines `key = "value"`);
// empty when there is none.
std::map<std::string, std::string> NodeProperties(const std::string& name) {
    std::map<std::string, std::string> node;
    std::istringstream lines(CommandOutput("pw-cli ls Node"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(", type ") != std::string::npos) {
            if (node["node.name"] == name) return node;
            node.clear();
            continue;
        }
        const size_t equals = line.find(" = \"");
        if (equals == std::string::npos) continue;
        const size_t start = line.find_first_not_of(" \t");
        node[line.substr(start, equals - start)] = line.substr(equals + 4, line.size() - equals - 5);
    }
    return node["node.name"] == name ? node : std::map<std::string, std::string>{};
}

// The session manager's choice of camera for a program that asks for none.
bool IsDefaultCamera(const std::string& name) {
    return CommandOutput("pw-metadata 0 default.video.source 2>/dev/null").find("{\"name\":\"" + name + "\"}") !=
           std::string::npos;
}

// The camera_client program reading `frames` frames of raw YUY2 into `file`.
class CameraClient {
public:
    CameraClient(const std::filesystem::path& file, int frames) {
        std::vector<std::string> args = {
            CAMERA_CLIENT, file.string(), std::to_string(frames),
            "video/x-raw,format=YUY2,width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight)};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    }
    ~CameraClient() {
        if (Running()) kill(m_pid, SIGKILL);
        if (Running()) waitpid(m_pid, &m_status, 0);
    }
    bool Started() const { return m_pid > 0; }
    bool Running() {
        if (m_pid <= 0 || m_ended) return false;
        m_ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return !m_ended;
    }
    bool Succeeded() { return !Running() && m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0; }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

// The pictures as YUY2, converted as the camera's pipeline converts them,
// so that the frames a client reads can be compared byte for byte.
std::vector<std::vector<uint8_t>> Yuy2Of(const std::vector<std::shared_ptr<CImage>>& pictures) {
    const std::string description = "appsrc name=source format=time caps=video/x-raw,format=BGRx,width=" +
                                    std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
                                    ",framerate=30/1,pixel-aspect-ratio=1/1 ! videoconvert ! "
                                    "video/x-raw,format=YUY2 ! appsink name=sink sync=false";
    GstElementPtr pipeline = OwnElement(gst_parse_launch(description.c_str(), nullptr));
    GstElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::vector<std::vector<uint8_t>> converted;
    for (const auto& picture : pictures) {
        const auto size = static_cast<gsize>(picture->GetStorageSize());
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_fill(buffer, 0, picture->GetStorage(), size);
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
        GstSamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND)};
        if (!sample) break;
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(sample.get()), &map, GST_MAP_READ);
        converted.emplace_back(map.data, map.data + map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample.get()), &map);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return converted;
}

// Run by with_pipewire.sh (ctest's VirtualCameraPipeWire): PipeWire and its
// session manager are there, with no device of the machine.
TEST(VirtualCameraPipeWire, AClientReadsThePicturesPushedAndTheCameraGoesWhenStopped) {
    TempFolder folder("virtual_camera");
    const auto file = folder.path / "frames.yuy2";
    std::string error;
    auto camera = VirtualCamera::Start(CameraTarget{}, kWidth, kHeight, nullptr, error, nullptr);
    ASSERT_TRUE(camera) << error;

    // Listed as a camera: browsers take the nodes of class Video/Source with
    // the role Camera and a description, which they show.
    ASSERT_TRUE(WaitFor([] { return IsDefaultCamera("Mirasoku"); })) << "the session manager never took it";
    auto node = NodeProperties("Mirasoku");
    EXPECT_EQ(node["media.class"], "Video/Source");
    EXPECT_EQ(node["media.role"], "Camera");
    EXPECT_EQ(node["node.description"], "Mirasoku");

    constexpr int kFrames = 20;
    CameraClient client(file, kFrames);
    ASSERT_TRUE(client.Started());
    // A new picture each frame until the client has its frames. Those sent
    // before it linked, or while it was busy, never reach it: what it reads
    // is an ordered part of what was pushed. The pause only spares the client
    // a flood; no result depends on it.
    std::vector<std::shared_ptr<CImage>> pushed;
    for (int i = 0; client.Running() && i < 60 * 30; ++i) {
        if (const auto stamp = camera->Take(i * kFrameNs)) {
            pushed.push_back(TestPicture(kWidth, kHeight, i));
            camera->Push(pushed.back(), *stamp);
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(kFrameNs));
    }
    ASSERT_TRUE(client.Succeeded()) << "the client read no " << kFrames << " frames of " << pushed.size();
    EXPECT_EQ(camera->Sent() + camera->Dropped(), pushed.size());

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), kFrames * kYuy2Bytes);
    const auto expected = Yuy2Of(pushed);
    ASSERT_EQ(expected.size(), pushed.size());
    ASSERT_EQ(expected.front().size(), kYuy2Bytes);
    size_t next = 0;  // the first pushed picture the next frame may be
    for (int frame = 0; frame < kFrames; ++frame) {
        const auto begin = bytes.begin() + ptrdiff_t(frame * kYuy2Bytes);
        while (next < expected.size() && !std::equal(begin, begin + ptrdiff_t(kYuy2Bytes), expected[next].begin()))
            ++next;
        ASSERT_LT(next, expected.size()) << "frame " << frame << " is no picture pushed after the one before it";
        ++next;
    }

    camera.reset();
    EXPECT_TRUE(WaitFor([] { return NodeProperties("Mirasoku").empty(); })) << "the camera stays listed";
}

TEST(VirtualCamera, WithoutPipeWireRunningStartFailsWithAMessage) {
    TempFolder empty("no_pipewire");
    setenv("XDG_RUNTIME_DIR", empty.path.c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    std::string error;
    EXPECT_FALSE(VirtualCamera::Start(CameraTarget{}, kWidth, kHeight, nullptr, error, nullptr));
    EXPECT_EQ(error.rfind("仮想カメラを使えません: ", 0), 0u) << error;
}

TEST(VirtualCamera, ALoopbackDeviceThatIsGoneFailsWithAMessage) {
    TempFolder folder("no_loopback");
    std::string error;
    const CameraTarget gone{(folder.path / "video7").string(), "gone"};
    EXPECT_FALSE(VirtualCamera::Start(gone, kWidth, kHeight, nullptr, error, nullptr));
    EXPECT_EQ(error.rfind("仮想カメラを使えません: ", 0), 0u) << error;
    EXPECT_NE(error.find(gone.device), std::string::npos) << "the device was not the one opened: " << error;
}

TEST(LoopbackDevices, OnlyLoopbackDriversAreTargetsNamedAfterTheirCard) {
    const std::vector<VideoDeviceInfo> devices = {
        {"/dev/video0", "uvcvideo", "Integrated Camera"},
        {"/dev/video2", "v4l2 loopback", "OBS Virtual Camera"},
        {"/dev/video3", "v4l2 loopback", ""},
        {"/dev/video4", "v4l2 loopback2", "Not one"},
    };
    const auto targets = LoopbackTargets(devices);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].device, "/dev/video2");
    EXPECT_EQ(targets[0].name, "OBS Virtual Camera (/dev/video2)");
    EXPECT_EQ(targets[1].device, "/dev/video3");
    EXPECT_EQ(targets[1].name, "v4l2 loopback (/dev/video3)");
}

TEST(LoopbackDevices, TheKernelsFieldsAreReadUpToTheirEndEvenWithoutATerminator) {
    v4l2_capability caps{};
    std::memcpy(caps.driver, "v4l2 loopback", 13);
    std::memset(caps.card, 'c', sizeof caps.card);  // all 32 bytes, no terminator
    caps.bus_info[0] = 'x';                         // what follows the card
    const VideoDeviceInfo info = DeviceInfoOf("/dev/video5", caps);
    EXPECT_EQ(info.path, "/dev/video5");
    EXPECT_EQ(info.driver, "v4l2 loopback");
    EXPECT_EQ(info.card, std::string(sizeof caps.card, 'c'));
}

TEST(LoopbackDevices, DevicesAreTheVideoNumbersInTheirNumbersOrder) {
    TempFolder folder("video_devices");
    for (const char* name : {"video10", "video2", "video", "videox", "video1a", "vbi0", "media0", "video0"})
        std::ofstream(folder.path / name).put('\n');
    std::vector<std::string> asked;
    const auto devices = VideoDevicesIn(folder.path, [&](const std::string& path) -> std::optional<VideoDeviceInfo> {
        asked.push_back(std::filesystem::path(path).filename());
        if (asked.back() == "video2") return std::nullopt;  // not a video device after all
        return VideoDeviceInfo{path, "v4l2 loopback", ""};
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"video0", "video2", "video10"}));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(std::filesystem::path(devices[1].path).filename(), "video10");
    // Plain files are no video devices when the kernel is asked.
    EXPECT_TRUE(VideoDevicesIn(folder.path).empty());
    EXPECT_FALSE(QueryVideoDevice((folder.path / "video0").string()));
}

}  // namespace
