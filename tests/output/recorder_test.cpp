// Recordings with real pipelines into real files, decoded back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "support/VideoFileTestUtil.h"
#include "capture/CameraCommand.h"
#include "common/FrameStats.h"
#include "output/Recorder.h"

namespace {

constexpr int64_t kMs = 1'000'000, kSecond = 1'000 * kMs, kFrame30 = kSecond / 30;
constexpr int kW = 320, kH = 240;

RecordingRequest Request(const std::filesystem::path& folder, RecordingFormat format, int timeLapseS = 0) {
    RecordingRequest request;
    request.folder = folder.string();
    request.format = format;
    request.timeLapseS = timeLapseS;
    request.start = {2027, 1, 2, 3, 4, 5};
    request.width = kW;
    request.height = kH;
    return request;
}

// Offers the recorder a 60 Hz camera's frames (jittered), as the output
// worker does, until `frames` were taken; a picture the encoder had no room
// for is pushed again, so that every frame taken is in the file. The stamps
// and pictures of the frames taken.
struct Offered {
    std::vector<int64_t> stamps;
    std::vector<std::shared_ptr<CImage>> pictures;
};
Offered OfferCamera(Recorder& recorder, int frames, int64_t spanNs = 0) {
    Offered offered;
    std::mt19937 random(3);
    std::uniform_int_distribution<int64_t> jitter(-3 * kMs, 3 * kMs);
    for (int i = 0; offered.stamps.size() < size_t(frames) && (spanNs == 0 || i * kSecond / 60 < spanNs); ++i) {
        const int64_t clock = 500 * kSecond + i * kSecond / 60 + jitter(random);
        if (!recorder.Wants(clock)) continue;
        const auto stamp = recorder.Take(clock);
        if (!stamp) continue;
        auto picture = TestPicture(kW, kH, i);
        for (const uint64_t written = recorder.Written(); recorder.Written() == written;) {
            recorder.Push(picture, *stamp);
            std::this_thread::yield();
        }
        offered.stamps.push_back(*stamp);
        offered.pictures.push_back(std::move(picture));
    }
    return offered;
}

void ExpectFramesAre(const std::vector<DecodedFrame>& frames, const Offered& offered, size_t count) {
    ASSERT_GE(offered.stamps.size(), count);
    ASSERT_EQ(frames.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_NEAR(frames[i].ptsNs, offered.stamps[i], kFrame30 / 2) << "within one frame interval of its time";
        EXPECT_GE(Psnr(frames[i], *offered.pictures[i]), 38.0);
    }
}

class RecorderFormats : public testing::TestWithParam<RecordingFormat> {};

TEST_P(RecorderFormats, WritesEveryFrameTakenWithItsTimeAndPicture) {
    TempFolder folder("recorder_live");
    FrameStats stats(0, 0.0);
    RecordingRequest request = Request(folder.path / "新しい \"録画\"", GetParam());  // missing: it is made
    request.stats = &stats;
    std::string error;
    auto recorder = Recorder::Start(request, nullptr, error, nullptr);
    ASSERT_TRUE(recorder) << error;
    EXPECT_EQ(recorder->Path(), request.folder + "/20270102030405" + InfoOf(GetParam()).extension);
    const Offered offered = OfferCamera(*recorder, 45);
    EXPECT_NE(stats.TakeLine(kSecond, 0.0).find(" rec=45/"), std::string::npos);
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->Written(), 45u);
    EXPECT_EQ(stats.TakeLine(2 * kSecond, 0.0).find(" rec="), std::string::npos) << "rec= after the recording";
    // a 60 Hz camera recorded at 30 frames a second
    EXPECT_NEAR(double(offered.stamps.back()), 44.0 * kFrame30, 4.0 * kMs);

    std::string decodeError;
    const auto frames = DecodeFile(recorder->Path(), &decodeError);
    EXPECT_EQ(decodeError, "");
    ExpectFramesAre(frames, offered, 45);
}

TEST_P(RecorderFormats, TimeLapseOfAMinuteAtFiveSecondsIsTwelveFramesAtThirtyASecond) {
    TempFolder folder("recorder_timelapse");
    std::string error;
    auto recorder = Recorder::Start(Request(folder.path, GetParam(), 5), nullptr, error, nullptr);
    ASSERT_TRUE(recorder) << error;
    const Offered offered = OfferCamera(*recorder, 1000, 60 * kSecond);
    ASSERT_TRUE(recorder->Finish());
    ASSERT_EQ(offered.stamps.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(offered.stamps[i], int64_t(i) * kFrame30);
    ExpectFramesAre(DecodeFile(recorder->Path()), offered, 12);
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderFormats, testing::Values(RecordingFormat::Mp4H264, RecordingFormat::WebmVp8),
                         [](const auto& info) { return info.param == RecordingFormat::Mp4H264 ? "Mp4" : "Webm"; });

TEST(Recorder, NamesTheFileAfterTheStartWithoutReplacingOne) {
    TempFolder folder("recorder_names");
    const auto taken = folder.path / "20270102030405.mp4";
    std::ofstream(taken) << "an earlier file";
    std::string error;
    auto recorder = Recorder::Start(Request(folder.path, RecordingFormat::Mp4H264), nullptr, error, nullptr);
    ASSERT_TRUE(recorder) << error;
    EXPECT_EQ(recorder->Path(), (folder.path / "20270102030405-2.mp4").string());
    recorder.reset();  // finishes the file
    EXPECT_EQ(std::filesystem::file_size(taken), 15u);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "20270102030405-2.mp4"));
}

// Refused before anything is written, with the folder named; root writes
// into folders without write permission, so the table holds folders that
// nobody can write to.
TEST(Recorder, RefusesAFolderThatCannotBeWrittenTo) {
    TempFolder folder("recorder_refused");
    std::ofstream(folder.path / "plain file") << "x";
    std::vector<std::filesystem::path> refused{folder.path / "plain file" / "videos", "/proc"};
    if (geteuid() != 0) {
        std::filesystem::create_directory(folder.path / "read-only");
        std::filesystem::permissions(folder.path / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        refused.push_back(folder.path / "read-only");
    }
    for (const auto& path : refused) {
        std::string error;
        EXPECT_FALSE(Recorder::Start(Request(path, RecordingFormat::Mp4H264), nullptr, error, nullptr));
        EXPECT_EQ(error, "録画の保存先 " + path.string() + " に書き込めません。");
    }
}

TEST(Recorder, VideosFolderFromTheUserDirsFileOrTheEnvironment) {
    TempFolder folder("recorder_dirs");
    const std::string home = (folder.path / "home").string();
    const auto config = folder.path / "config";
    std::filesystem::create_directories(config);
    auto restore = [](const char* name, const char* old) { old ? setenv(name, old, 1) : unsetenv(name); };
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    const char* oldConfig = getenv("XDG_CONFIG_HOME");
    const std::string oldConfigValue = oldConfig ? oldConfig : "";
    const char* oldVideos = getenv("XDG_VIDEOS_DIR");
    const std::string oldVideosValue = oldVideos ? oldVideos : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("XDG_VIDEOS_DIR");

    EXPECT_EQ(DefaultVideosFolder(), home + "/Videos");
    setenv("XDG_VIDEOS_DIR", "/srv/films", 1);
    EXPECT_EQ(DefaultVideosFolder(), "/srv/films");
    std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                "XDG_PICTURES_DIR=\"$HOME/画像\"\n"
                                                "XDG_VIDEOS_DIR=\"$HOME/ビデオ\"\n";
    EXPECT_EQ(DefaultVideosFolder(), home + "/ビデオ");
    std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"/media/videos\"\n";
    EXPECT_EQ(DefaultVideosFolder(), "/media/videos");

    setenv("HOME", oldHome.c_str(), 1);
    restore("XDG_CONFIG_HOME", oldConfig ? oldConfigValue.c_str() : nullptr);
    restore("XDG_VIDEOS_DIR", oldVideos ? oldVideosValue.c_str() : nullptr);
}

// The record_child process, its output read line by line.
class Child {
public:
    explicit Child(std::vector<std::string> arguments) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(RECORD_CHILD)};
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(RECORD_CHILD, argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fdopen(fds[0], "r");
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out != nullptr) fclose(m_out);
    }
    // The next line without its end; empty at the end of the output.
    std::string Line() {
        char line[1024];
        if (m_out == nullptr || std::fgets(line, sizeof line, m_out) == nullptr) return {};
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The first line that starts with `prefix`, without it; empty when none came.
    std::string LineStarting(const std::string& prefix) {
        for (std::string line = Line(); !line.empty(); line = Line()) {
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        return {};
    }
    void Kill() { kill(m_pid, SIGKILL); }
    int Wait() {
        int status = 0;
        if (m_pid > 0) waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

// kill -9 while recording: the file plays up to about its last second.
TEST(Recorder, FileStaysPlayableAfterTheRecordingProcessIsKilled) {
    TempFolder folder("recorder_killed");
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "mp4" : "webm");
        Child child({(folder.path / std::to_string(format)).string(), std::to_string(format)});
        const std::string path = child.LineStarting("path ");
        ASSERT_FALSE(path.empty());
        // four seconds written, then the kill
        constexpr int kWritten = 120;
        std::string line;
        while ((line = child.LineStarting("written ")) != "" && std::stoi(line) < kWritten) {
        }
        ASSERT_EQ(line, std::to_string(kWritten));
        child.Kill();
        EXPECT_TRUE(WIFSIGNALED(child.Wait()));

        const auto frames = DecodeFile(path);
        // what the muxer had not closed into a fragment (a second), and the
        // few pictures queued before the encoder, are lost
        EXPECT_GE(frames.size(), size_t(kWritten - 30 - 10));
        EXPECT_LE(frames.size(), size_t(kWritten + 10));
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            EXPECT_NEAR(frames[i].ptsNs, int64_t(i) * kFrame30, kFrame30 / 2);
            EXPECT_GE(Psnr(frames[i], *TestPicture(kW, kH, int(i))), 38.0);
        }
    }
}

// The disk fills up (the file may grow no further): the failure is told,
// the file is finished as far as it goes and plays up to there.
TEST(Recorder, FullDiskStopsWithTheFailureToldAndAPlayableFile) {
    TempFolder folder("recorder_full");
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "mp4" : "webm");
        Child child({(folder.path / std::to_string(format)).string(), std::to_string(format), "400000"});
        const std::string path = child.LineStarting("path ");
        ASSERT_FALSE(path.empty());
        // the file's size limit is no full disk to GStreamer (EFBIG): GstOutput's
        // test tells a full disk apart
        EXPECT_NE(child.LineStarting("failed "), "");
        EXPECT_EQ(child.LineStarting("finished "), "0");
        EXPECT_EQ(child.Wait(), 0);

        EXPECT_LE(std::filesystem::file_size(path), 400000u);
        const auto frames = DecodeFile(path);
        EXPECT_GE(frames.size(), 30u);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            EXPECT_NEAR(frames[i].ptsNs, int64_t(i) * kFrame30, kFrame30 / 2);
            EXPECT_GE(Psnr(frames[i], *TestPicture(kW, kH, int(i))), 38.0);
        }
    }
}

// An encoder that is not installed is named with its package before anything
// is written (the child hides x264enc from GStreamer).
TEST(Recorder, RefusesAMissingEncoderNamingItsPackage) {
    TempFolder folder("recorder_missing");
    Child child({folder.path.string(), "missing"});
    EXPECT_EQ(child.LineStarting("refused "),
              "1 録画に必要な GStreamer の要素 x264enc がありません。パッケージ gstreamer1.0-plugins-ugly "
              "を入れてください。");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

TEST(Recorder, FailureMessages) {
    EXPECT_EQ(FailureMessage({"No space left on device.", true}, "/v/a.mp4"),
              "ディスクがいっぱいになったため録画を止めました。/v/a.mp4 は止めたところまで再生できます。");
    EXPECT_EQ(FailureMessage({"Could not write.", false}, "/v/a.mp4"),
              "録画を続けられなくなりました: Could not write.\n/v/a.mp4 は止めたところまで再生できます。");
}

}  // namespace
