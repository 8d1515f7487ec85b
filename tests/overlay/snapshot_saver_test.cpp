// The snapshot saver writes on a thread of its own, in the order the saves
// came, and tells each outcome; Finish waits for every save queued.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlay/SnapshotSaver.h"

namespace {

// Codecs that note what they are asked to save, and by which thread.
class NotingCodecs : public ICodecs {
public:
    bool GetDecoders(std::vector<CodecInfo>&) override { return false; }
    bool GetEncoders(std::vector<CodecInfo>&) override { return false; }
    bool Load(const std::string&, CImage&) override { return false; }
    bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) override {
        saved.push_back(path + " as " + encoder.id + " " + std::to_string(image.GetWidth()));
        threads.push_back(std::this_thread::get_id());
        return saveResult;
    }

    // Read by the test only after Finish, which the saving thread ends before.
    std::vector<std::string> saved;
    std::vector<std::thread::id> threads;
    bool saveResult = true;
};

TEST(SnapshotSaving, InOrderOffTheCallingThreadAndFinishWaitsForAll) {
    NotingCodecs codecs;
    std::mutex mutex;
    std::vector<bool> outcomes;
    SnapshotSaver saver(codecs, [&](bool saved) {
        const std::lock_guard<std::mutex> lock(mutex);
        outcomes.push_back(saved);
    });
    auto queue = [&](const std::string& name) {
        SnapshotJob job;
        job.target = "/s/" + name;
        job.encoder = {"image/bmp", "Windows BMP image", "*.bmp"};
        job.picture = std::make_unique<CImage>();
        ASSERT_TRUE(job.picture->Create(4, 3, 24));
        saver.Queue(std::move(job));
    };
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) queue(name);
    saver.Finish();
    EXPECT_EQ(codecs.saved, (std::vector<std::string>{"/s/a.bmp as image/bmp 4", "/s/b.bmp as image/bmp 4",
                                                      "/s/c.bmp as image/bmp 4"}));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true, true}));
    for (const std::thread::id id : codecs.threads) EXPECT_NE(id, std::this_thread::get_id());

    // A finished saver takes saves again; a failure is told as one.
    codecs.saveResult = false;
    queue("d.bmp");
    saver.Finish();
    EXPECT_EQ(codecs.saved.size(), 4u);
    EXPECT_EQ(outcomes.back(), false);
}

}  // namespace
