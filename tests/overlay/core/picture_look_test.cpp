// The picture's looks other than colour: line art and grey.
#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/core.hpp>

#include "overlay/BuildOverlay.h"
#include "overlay/PictureLook.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"

namespace {

// White paper with a dark grey rectangle from (20, 10) to (40, 30), stored
// bottom-up as pictures from files are.
void Sketch(CImage& picture) {
    ASSERT_TRUE(picture.Create(60, 40, 24));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool ink = x >= 20 && x < 40 && y >= 10 && y < 30;
            SetPixel(picture, x, y, ink ? 60 : 245, ink ? 60 : 240, ink ? 60 : 235);
        }
    }
}

bool Is(const uint8_t* p, uint8_t b, uint8_t g, uint8_t r) { return p[0] == b && p[1] == g && p[2] == r; }

TEST(PictureLook, LineArtIsTheEdgesInTheLineArtColourAndBlackElsewhere) {
    CImage picture, lines;
    Sketch(picture);
    for (int colour = 0; colour < kLineArtColours; ++colour) {
        ASSERT_TRUE(MakePictureLook(picture, PictureLookLineArt, colour, lines));
        ASSERT_EQ(lines.GetWidth(), 60);
        ASSERT_EQ(lines.GetHeight(), 40);
        const uint8_t* ink = nullptr;
        int inked = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                const uint8_t* p = Px(lines, x, y);
                if (Is(p, 0, 0, 0)) continue;
                if (ink == nullptr) ink = p;
                ASSERT_TRUE(Is(p, ink[0], ink[1], ink[2])) << x << "," << y;  // one colour
                // Only along the rectangle's border.
                const bool nearBorder = (std::abs(x - 20) <= 1 || std::abs(x - 39) <= 1 || std::abs(y - 10) <= 1 ||
                                         std::abs(y - 29) <= 1);
                EXPECT_TRUE(nearBorder) << x << "," << y;
                ++inked;
            }
        }
        EXPECT_GT(inked, 60) << "the border is drawn";
        ASSERT_NE(ink, nullptr);
        if (colour == kLineArtBlack) {
            // As dark as the near-black key keeps.
            EXPECT_TRUE(Is(ink, kKeyThreshold + 1, kKeyThreshold + 1, kKeyThreshold + 1));
        } else {
            EXPECT_GE(std::max({ink[0], ink[1], ink[2]}), 150) << "stands out, never keyed out";
        }
        EXPECT_TRUE(Is(Px(lines, 30, 20), 0, 0, 0));  // inside
        EXPECT_TRUE(Is(Px(lines, 5, 5), 0, 0, 0));    // paper
    }
}

// OpenCV's allocator with no memory left: every new working image throws,
// as OpenCV's own does when allocating fails.
class NoMemory : public cv::MatAllocator {
public:
    NoMemory() : m_usual(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
    ~NoMemory() override { cv::Mat::setDefaultAllocator(m_usual); }
    cv::UMatData* allocate(int, const int*, int, void*, size_t*, cv::AccessFlag, cv::UMatUsageFlags) const override {
        CV_Error(cv::Error::StsNoMem, "no memory");
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }

private:
    cv::MatAllocator* m_usual;
};

// Both looks fail, with no image, where OpenCV finds no memory.
TEST(PictureLook, NoMemoryForTheWorkingImagesFailsTheLook) {
    CImage picture, look;
    Sketch(picture);
    const NoMemory none;
    for (const int32_t kind : {PictureLookLineArt, PictureLookGrey}) {
        EXPECT_FALSE(MakePictureLook(picture, kind, 0, look));
        EXPECT_TRUE(look.IsNull());
    }
}

TEST(PictureLook, GreyIsTheLumaOfEachPixel) {
    CImage picture, grey;
    ASSERT_TRUE(picture.Create(3, 1, 32));
    SetPixel(picture, 0, 0, 255, 0, 0, 0);  // blue
    SetPixel(picture, 1, 0, 0, 255, 0, 0);  // green
    SetPixel(picture, 2, 0, 10, 200, 90, 0);
    ASSERT_TRUE(MakePictureLook(picture, PictureLookGrey, 0, grey));
    // BT.601: 0.114 blue, 0.587 green, 0.299 red, within a level.
    const double want[] = {0.114 * 255, 0.587 * 255, 0.114 * 10 + 0.587 * 200 + 0.299 * 90};
    for (int x = 0; x < 3; ++x) {
        const uint8_t* p = Px(grey, x, 0);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x;
        EXPECT_NEAR(p[0], want[x], 1.0) << x;
    }
}

// The builder reads the look's picture, made once for each picture, look and
// colour; back in colour it reads the picture itself again.
TEST(PictureLook, TheBuilderMakesItOnceAndShowsItKeyed) {
    OverlayStage stage;
    ScriptedDialogs dialogs;
    Sketch(stage.m_imgPicture);
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    CImage colour;
    Duplicate(stage.m_imgOverlay, colour);

    stage.m_treatment.look = PictureLookLineArt;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    const uint64_t made = stage.m_view.lookPicture.Generation();
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    EXPECT_EQ(stage.m_view.lookPicture.Generation(), made);
    // The overlay (72 square, the picture from (6, 16)): the rectangle's left
    // border opaque, its inside transparent.
    EXPECT_EQ(Px(stage.m_imgOverlay, 6 + 30, 16 + 20)[3], 0);
    int opaque = 0;
    for (int x = 6 + 19; x <= 6 + 20; ++x) opaque += Px(stage.m_imgOverlay, x, 16 + 20)[3] == 255;
    EXPECT_GE(opaque, 1);
    stage.m_treatment.lineArtColour = 1;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    EXPECT_NE(stage.m_view.lookPicture.Generation(), made);

    stage.m_treatment.look = PictureLookColour;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    EXPECT_TRUE(SamePixels(stage.m_imgOverlay, colour));
}

}  // namespace
