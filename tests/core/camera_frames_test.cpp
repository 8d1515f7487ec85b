#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "stage/CameraFrames.h"
#include "support/TestState.h"

namespace {

// Writes frame `n` (every byte n) and publishes it; false when no image was free.
bool Deliver(CameraFrames& frames, uint8_t n, bool* replaced = nullptr) {
    CImage* image = frames.BeginFrame();
    if (image == nullptr) return false;
    std::memset(image->GetStorage(), n, static_cast<size_t>(image->GetStorageSize()));
    const bool r = frames.PublishFrame(n);
    if (replaced != nullptr) *replaced = r;
    return true;
}

uint8_t Value(const CImage& image) { return image.GetStorage()[0]; }

TEST(CameraFrames, TheViewShowsBlackUntilTheFirstFrameThenTheNewestWhenItAsks) {
    CameraFrames frames;
    EXPECT_TRUE(frames.Current().IsNull());
    EXPECT_EQ(frames.BeginFrame(), nullptr);
    ASSERT_TRUE(frames.Create(8, -4));
    EXPECT_EQ(frames.Width(), 8);
    EXPECT_EQ(frames.Height(), 4);
    EXPECT_EQ(Value(frames.Current()), 0);
    EXPECT_EQ(frames.CurrentSerial(), 0u);

    ASSERT_TRUE(Deliver(frames, 5));
    const CImage* shown = &frames.Current();
    EXPECT_EQ(Value(*shown), 5);
    EXPECT_EQ(frames.CurrentSerial(), 1u);
    EXPECT_EQ(frames.CurrentClock(), 5);
    // Frames that come while it reads go elsewhere; the newest is shown next.
    ASSERT_TRUE(Deliver(frames, 6));
    ASSERT_TRUE(Deliver(frames, 7));
    EXPECT_EQ(Value(*shown), 5);
    EXPECT_EQ(frames.NewestSerial(), 3u);
    EXPECT_EQ(Value(frames.Current()), 7);
    EXPECT_EQ(frames.CurrentSerial(), 3u);
}

// Only a newest frame that no reader took before the next one came counts as
// replaced: the camera delivered faster than the screen shows.
TEST(CameraFrames, AFrameIsReplacedOnlyWhenNoReaderTookIt) {
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(4, 4));
    bool replaced = true;
    ASSERT_TRUE(Deliver(frames, 1, &replaced));
    EXPECT_FALSE(replaced);  // the black frame was taken at creation
    ASSERT_TRUE(Deliver(frames, 2, &replaced));
    EXPECT_TRUE(replaced);  // frame 1 was never shown
    frames.Current();
    ASSERT_TRUE(Deliver(frames, 3, &replaced));
    EXPECT_FALSE(replaced);
    // Frozen, the view keeps its frame and fails to show nothing; thawed, it
    // takes the newest again.
    frames.SetFrozen(true);
    ASSERT_TRUE(Deliver(frames, 4, &replaced));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(Value(frames.Current()), 2);
    frames.SetFrozen(false);
    ASSERT_TRUE(Deliver(frames, 5, &replaced));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(Value(frames.Current()), 5);
}

// A frame that could not be decoded goes back unseen.
TEST(CameraFrames, AnAbandonedFrameIsNeverShown) {
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(4, 4));
    ASSERT_TRUE(Deliver(frames, 1));
    CImage* image = frames.BeginFrame();
    ASSERT_NE(image, nullptr);
    std::memset(image->GetStorage(), 99, static_cast<size_t>(image->GetStorageSize()));
    frames.AbandonFrame();
    EXPECT_EQ(Value(frames.Current()), 1);
    EXPECT_EQ(frames.NewestSerial(), 1u);
}

// The view and another reader in any order: the capture thread always finds
// an image to write, never one a reader holds, and what each reader holds
// keeps its pixels until it lets go.
TEST(CameraFrames, HeldImagesAreNeverGivenToTheWriterInAnyOrderOfSteps) {
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(2, 2));
    std::mt19937 rng(7);
    CameraFrames::Hold lent;
    uint8_t lentValue = 0, published = 0;
    const CImage* shown = &frames.Current();
    uint8_t shownValue = 0;
    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 4) {
            case 0:
            case 1: {
                CImage* image = frames.BeginFrame();
                ASSERT_NE(image, nullptr) << step;
                ASSERT_NE(image, shown) << step;
                if (lent) {
                    ASSERT_NE(image, &lent.Image()) << step;
                }
                published = static_cast<uint8_t>(published % 250 + 1);
                std::memset(image->GetStorage(), published, static_cast<size_t>(image->GetStorageSize()));
                frames.PublishFrame(0);
                break;
            }
            case 2:
                shown = &frames.Current();
                shownValue = Value(*shown);
                ASSERT_EQ(shownValue, published) << step;
                break;
            case 3:
                if (lent) {
                    ASSERT_EQ(Value(lent.Image()), lentValue) << step;
                    lent.Reset();
                } else {
                    lent = frames.HoldCurrent();
                    lentValue = Value(lent.Image());
                }
                break;
        }
        ASSERT_EQ(Value(*shown), shownValue) << step;
    }
}

// The images are made anew for another format while a reader still holds an
// old frame: the hold keeps it, and frame numbers go on.
TEST(CameraFrames, ANewFormatKeepsOldHoldsAndGoesOnCounting) {
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(4, 4));
    ASSERT_TRUE(Deliver(frames, 9));
    frames.Current();
    CameraFrames::Hold old = frames.HoldCurrent();
    ASSERT_TRUE(frames.Create(6, 2));
    EXPECT_EQ(old.Image().GetWidth(), 4);
    EXPECT_EQ(Value(old.Image()), 9);
    EXPECT_EQ(frames.CurrentSerial(), 1u);  // black, numbered as the last frame
    ASSERT_TRUE(Deliver(frames, 3));
    EXPECT_EQ(frames.Current().GetWidth(), 6);
    EXPECT_EQ(frames.CurrentSerial(), 2u);
    old.Reset();
    frames.Destroy();
    EXPECT_TRUE(frames.Current().IsNull());
    EXPECT_FALSE(frames.HoldCurrent());
}

TEST(CameraFrames, CreationThatFailsLeavesNoImages) {
    TestAllocator allocator;
    CameraFrames frames(&allocator);
    ASSERT_TRUE(frames.Create(4, 4));
    allocator.FailCreationAfter(2);  // the third image
    EXPECT_FALSE(frames.Create(4, 4));
    EXPECT_TRUE(frames.IsNull());
    EXPECT_EQ(allocator.StorageInUse(), 0);
    EXPECT_TRUE(frames.Current().IsNull());
    EXPECT_EQ(frames.BeginFrame(), nullptr);
}

}  // namespace
