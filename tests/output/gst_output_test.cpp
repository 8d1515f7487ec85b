// The appsrc pipeline behind every output, with real pipelines and files.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support/VideoFileTestUtil.h"
#include "capture/CameraCommand.h"
#include "output/GstOutput.h"

namespace {

constexpr int64_t kFrameNs = 33'333'333;

// A tail that keeps the pictures as they come, in a file that DecodeFile reads.
std::string RawFileTail(const std::filesystem::path& file) {
    return "videoconvert ! video/x-raw,format=BGR ! matroskamux ! filesink location=\"" + file.string() + "\"";
}

// Runs the GLib main loop (the bus watch) until `done` or a generous limit,
// so that a broken output fails the test instead of hanging it.
template <typename Done>
void RunMainLoopUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, FALSE);
}

TEST(GstOutput, PushesEveryPictureWithItsTimeAndScalesOtherSizes) {
    TempFolder folder("gst_output_frames");
    const auto file = folder.path / "raw.mkv";
    std::string error;
    auto output = GstOutput::Start(RawFileTail(file), 64, 48, 30, nullptr, error, nullptr);
    ASSERT_TRUE(output) << error;
    std::vector<std::shared_ptr<CImage>> pictures;
    for (int i = 0; i < 6; ++i) {
        // the last two come at twice the size, as after a change of camera format
        pictures.push_back(i < 4 ? TestPicture(64, 48, i) : TestPicture(128, 96, i));
        // the encoder may be slow to start: a dropped picture is pushed again
        while (!output->Push(pictures.back(), i * kFrameNs + (i == 3 ? 7'000'000 : 0), kFrameNs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(output->Finish(10'000));
    output.reset();
    for (const auto& picture : pictures) EXPECT_EQ(picture.use_count(), 1) << "a pushed picture is still held";

    std::string decodeError;
    const auto frames = DecodeFile(file, &decodeError, "BGRx");
    ASSERT_EQ(frames.size(), 6u) << decodeError;
    for (int i = 0; i < 6; ++i) {
        // the file keeps milliseconds
        EXPECT_NEAR(frames[i].ptsNs, i * kFrameNs + (i == 3 ? 7'000'000 : 0), 1'000'000) << i;
        EXPECT_EQ(frames[i].width, 64);
        EXPECT_EQ(frames[i].height, 48);
    }
    for (int i = 0; i < 4; ++i) EXPECT_GE(Psnr(frames[i], *pictures[i]), 99.0) << "frame " << i << " changed";
    // the scaled ones show the same smooth picture at half the size
    auto half = TestPicture(64, 48, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(half->GetBits() + y * half->GetPitch() + 4 * x,
                        pictures[5]->GetBits() + 2 * y * pictures[5]->GetPitch() + 8 * x, 4);
    EXPECT_GE(Psnr(frames[5], *half), 30.0);
}

// A pipeline that takes no more pictures: Push drops them at once instead
// of waiting, and frees what it held when the output goes.
TEST(GstOutput, DropsInsteadOfBlockingWhenThePipelineHoldsItsLimit) {
    std::string error;
    // stamps an hour apart: the syncing sink waits for the second one's time
    auto output = GstOutput::Start("fakesink sync=true", 32, 32, 30, nullptr, error, nullptr);
    ASSERT_TRUE(output) << error;
    auto picture = TestPicture(32, 32, 0);
    int taken = 0;
    for (int i = 0; i < 50; ++i) taken += output->Push(picture, i * 3600 * GST_SECOND, kFrameNs) ? 1 : 0;
    EXPECT_GE(taken, 1);
    EXPECT_LE(taken, 10);
    output.reset();
    EXPECT_EQ(picture.use_count(), 1);
}

TEST(GstOutput, TellsAFullDiskOnTheMainLoop) {
    std::string error;
    std::optional<OutputFailure> failure;
    auto output = GstOutput::Start(
        "filesink location=/dev/full", 64, 64, 30, [&](const OutputFailure& f) { failure = f; }, error, nullptr);
    ASSERT_TRUE(output) << error;
    auto picture = TestPicture(64, 64, 0);
    // filesink writes through a buffer of its own: pictures until it is full
    int64_t stamp = 0;
    RunMainLoopUntil([&] {
        if (output->Push(picture, stamp, kFrameNs)) stamp += kFrameNs;
        return failure.has_value();
    });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->noSpace) << failure->text;
    EXPECT_FALSE(output->Push(picture, stamp, kFrameNs)) << "a failed output takes no more";
    EXPECT_FALSE(output->Finish(1000));
}

TEST(GstOutput, RefusesATailThatCannotBeBuilt) {
    std::string error;
    EXPECT_FALSE(GstOutput::Start("nosuchelement_mirasoku ! fakesink", 64, 64, 30, nullptr, error, nullptr));
    EXPECT_NE(error.find("nosuchelement_mirasoku"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(
        GstOutput::Start("filesink location=/nonexistent_mirasoku/x.mkv", 64, 64, 30, nullptr, error, nullptr));
    EXPECT_FALSE(error.empty());
}

TEST(GstOutput, MissingElementNamesTheFirstOneAbsent) {
    const std::vector<NeededElement> present{{"videoconvert", "gstreamer1.0-plugins-base"}};
    EXPECT_EQ(MissingElement(present), nullptr);
    const std::vector<NeededElement> needs{{"videoconvert", "gstreamer1.0-plugins-base"},
                                           {"fakeencoder_mirasoku", "gstreamer1.0-fake"},
                                           {"otherfake_mirasoku", "gstreamer1.0-other"}};
    const NeededElement* missing = MissingElement(needs);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->package, "gstreamer1.0-fake");
}

}  // namespace
