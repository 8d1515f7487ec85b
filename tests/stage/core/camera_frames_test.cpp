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

// The view holds one frame, the tracking worker an older one, and a newer
// frame waits unread: the capture thread's only image left is that newest
// one. A frame given it and then left out before anything was written costs
// no other frame: the newest is the newest again, shown next and counted as
// replaced only if a later frame takes its place unseen.
TEST(CameraFrames, AFrameLeftOutWhileBothReadersHoldKeepsTheNewestToBeShown) {
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(4, 4));
    ASSERT_TRUE(Deliver(frames, 1));
    frames.Current();
    CameraFrames::Hold lent = frames.HoldCurrent();
    ASSERT_TRUE(Deliver(frames, 2));
    frames.Current();
    ASSERT_TRUE(Deliver(frames, 3));

    ASSERT_NE(frames.BeginFrame(), nullptr);
    frames.AbandonFrame();
    bool replaced = false;
    ASSERT_TRUE(Deliver(frames, 4, &replaced));
    EXPECT_TRUE(replaced);  // frame 3 was never shown
    ASSERT_NE(frames.BeginFrame(), nullptr);
    frames.AbandonFrame();
    EXPECT_EQ(Value(frames.Current()), 4);
    EXPECT_EQ(frames.CurrentSerial(), 4u);
    EXPECT_EQ(Value(lent.Image()), 1);
    ASSERT_TRUE(Deliver(frames, 5, &replaced));
    EXPECT_FALSE(replaced);  // frame 4 was shown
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

// Frames that fail among good ones, with the view and another reader in any
// order: the view always gets the newest good frame, whole, and each good
// frame is either shown or reported replaced, once. A frame that may fail
// half-written and finds only the unread newest to write is left out.
TEST(CameraFrames, FailedFramesNeverCostAGoodOneInAnyOrderOfSteps) {
    using Check = CameraFrames::FrameCheck;
    CameraFrames frames;
    ASSERT_TRUE(frames.Create(2, 2));
    std::mt19937 rng(11);
    CameraFrames::Hold lent;
    uint8_t published = 0, lentValue = 0;
    uint64_t good = 0, shown = 0, replaced = 0, leftOut = 0, shownSerial = 0;
    auto look = [&] {
        ASSERT_EQ(Value(frames.Current()), published);
        if (frames.CurrentSerial() != shownSerial) ++shown;
        shownSerial = frames.CurrentSerial();
    };
    for (int step = 0; step < 20000; ++step) {
        const Check check = rng() % 2 == 0 ? Check::BeforeWriting : Check::WhileWriting;
        const uint32_t action = rng() % 5;
        if (action <= 1) {  // a frame, good or failing
            CImage* image = frames.BeginFrame(check);
            if (image == nullptr) {
                ASSERT_EQ(check, Check::WhileWriting) << step;
                ++leftOut;
                continue;
            }
            if (action == 0) {
                published = static_cast<uint8_t>(published % 250 + 1);
                std::memset(image->GetStorage(), published, static_cast<size_t>(image->GetStorageSize()));
                ++good;
                replaced += frames.PublishFrame(0) ? 1 : 0;
            } else {
                if (check == Check::WhileWriting) image->GetStorage()[0] = 255;  // half-written
                frames.AbandonFrame();
            }
        } else if (action == 2 || action == 3) {
            ASSERT_NO_FATAL_FAILURE(look()) << step;
        } else if (lent) {
            ASSERT_EQ(Value(lent.Image()), lentValue) << step;
            lent.Reset();
        } else {
            lent = frames.HoldCurrent();
            lentValue = Value(lent.Image());
        }
    }
    look();
    EXPECT_EQ(good, shown + replaced);
    EXPECT_GT(leftOut, 0u);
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
