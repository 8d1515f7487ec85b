// The view composes into a back buffer in the window's 32-bit top-down layout
// and blends the overlay straight from m_imgOverlay with the handles drawn on
// the result. Its picture, and the snapshot saved from it, must equal the
// composite made the long way: black fill, stretch, overlay copied into the
// scratch image, handles framed on it, scratch blended, all into a 24-bit
// bottom-up buffer.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <random>

#include "image/Blend.h"
#include "image/Fill.h"
#include "image/PixelConvert.h"
#include "image/Stretch.h"
#include "overlay/PictureFiles.h"
#include "support/FakeTextPainter.h"
#include "support/ImageTestUtil.h"
#include "support/PictureCommands.h"
#include "support/ScriptedDialogs.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

namespace {

// The composite the long way, with the drawing primitives, into a 24-bit
// bottom-up image of the back buffer's size.
void ReferenceComposite(OverlayStage& stage, ITextPainter& text, CImage& out) {
    const int w = stage.m_imgBack.GetWidth(), h = stage.m_imgBack.GetHeight();
    out.Destroy();
    ASSERT_TRUE(out.Create(w, h, 24));
    FillRectColor(out, {0, 0, w, h}, {});
    if (!stage.m_frames.IsNull()) {
        StretchImage(out, 0, 0, w, h, stage.m_frames.Current());
    } else {
        text.DrawText(out, 0, 0, kTextNoCamera, {255, 255, 255}, {0, 0, 0});
    }
    if (stage.m_imgOverlay.IsNull() || stage.m_bOverlayVisible != 1) return;
    CImage& work = stage.m_imgOverlayWork;
    CopyImage(work, 0, 0, stage.m_imgOverlay);
    RECT rects[kHandleCount];
    if (stage.m_bHandles && GetHandleRects(stage, rects)) {
        for (const RECT& r : rects) FrameRectColor(work, r, {255, 255, 255});
    }
    AlphaBlendImage(out, stage.m_nOverlayX, stage.m_nOverlayY, work, stage.m_byAlpha);
}

// An overlay as the builder leaves it: keyed pixels (alpha 0) and opaque ones,
// some with colours above their alpha; a few other alpha values as well.
void MakeOverlay(OverlayStage& stage, int side, std::mt19937& rng) {
    ASSERT_TRUE(stage.m_imgOverlay.Create(side, side, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(stage.m_imgOverlayWork.Create(side, side, 32, CImage::createAlphaChannel));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = Px(stage.m_imgOverlay, x, y);
            const unsigned kind = rng() % 16;
            p[0] = uint8_t(rng()), p[1] = uint8_t(rng()), p[2] = uint8_t(rng());
            p[3] = kind < 6 ? 0 : kind < 15 ? 255 : uint8_t(rng());
            if (kind < 3) p[0] = p[1] = p[2] = 0;
        }
    }
}

struct Scene {
    int viewW, viewH, camW, camH, side, x, y, alpha;
    bool handles;
};

TEST(WindowComposite, PictureAndSnapshotEqualTheReferenceCompositeOnRandomScenes) {
    const Scene scenes[] = {
        {160, 90, 160, 90, 61, 40, 10, 50, true},      // frame at its own size
        {160, 90, 64, 48, 100, -30, -20, 255, true},   // enlarged, overlay past the top-left
        {97, 73, 320, 240, 45, 70, 50, 1, true},       // reduced, odd sizes, past the bottom-right
        {120, 80, 0, 0, 80, 20, 0, 128, true},         // no camera: black fill
        {120, 80, 33, 17, 200, -60, -60, 200, false},  // overlay larger than the view, no handles
        {64, 64, 64, 64, 30, 100, 100, 77, true},      // overlay wholly outside
    };
    FakeTextPainter painter;
    for (const Isa isa : SupportedIsas()) {
        const ImageKernels& kernels = KernelsFor<ImageKernels>(isa);
        uint32_t seed = 1;
        for (const Scene& c : scenes) {
            std::mt19937 rng(seed++);
            OverlayStage stage;
            if (c.camW > 0) {
                ASSERT_TRUE(stage.m_frames.Create(c.camW, -c.camH));
                PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, seed); });
            }
            ResizeView(stage, c.viewW, c.viewH);
            ASSERT_EQ(stage.m_imgBack.GetBPP(), 32);
            ASSERT_TRUE(stage.m_imgBack.IsTopDown());
            MakeOverlay(stage, c.side, rng);
            stage.m_nOverlayX = c.x;
            stage.m_nOverlayY = c.y;
            stage.m_byAlpha = static_cast<uint8_t>(c.alpha);
            stage.m_bHandles = c.handles;
            FillRandom(stage.m_imgBack, seed);  // whatever the last paint left
            PaintComposite(stage, &painter, nullptr, kernels);

            CImage reference, snapshot;
            ReferenceComposite(stage, painter, reference);
            ASSERT_TRUE(CopyToBitmap24(stage.m_imgBack, snapshot, kernels));
            EXPECT_FALSE(snapshot.IsTopDown());
            EXPECT_TRUE(SamePixels(snapshot, reference)) << "scene " << seed - 1 << " " << IsaName(isa);
            // The scratch image is left alone: nothing copies the overlay.
            CImage untouched;
            ASSERT_TRUE(untouched.Create(c.side, c.side, 32, CImage::createAlphaChannel));
            stage.m_imgOverlayWork.Destroy();
            ASSERT_TRUE(stage.m_imgOverlayWork.Create(c.side, c.side, 32, CImage::createAlphaChannel));
            PaintComposite(stage, &painter, nullptr, kernels);
            EXPECT_TRUE(SamePixels(stage.m_imgOverlayWork, untouched));
        }
    }
}

// Saves what the codec library is handed.
class CapturingCodecs : public ICodecs {
public:
    bool GetDecoders(std::vector<CodecInfo>& d) override { return GetEncoders(d); }
    bool GetEncoders(std::vector<CodecInfo>& e) override {
        e = {{"image/bmp", "BMP", "*.bmp"}};
        return true;
    }
    bool Load(const std::string&, CImage&) override { return false; }
    bool Save(const CImage& image, const std::string&, const CodecInfo&) override {
        saved.Destroy();
        if (!saved.Create(image.GetWidth(), image.IsTopDown() ? -image.GetHeight() : image.GetHeight(),
                          image.GetBPP())) {
            return false;
        }
        CopyImage(saved, 0, 0, image);
        return true;
    }
    CImage saved;
};

TEST(WindowComposite, SnapshotCommandSavesTheTwentyFourBitBitmapOfTheShownPicture) {
    OverlayStage stage;
    FakeTextPainter painter;
    std::mt19937 rng(5);
    ASSERT_TRUE(stage.m_frames.Create(80, -60));
    PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 6); });
    ResizeView(stage, 200, 150);
    MakeOverlay(stage, 90, rng);
    stage.m_nOverlayX = 50;
    stage.m_nOverlayY = 30;
    stage.m_bHandles = true;
    PaintComposite(stage, &painter);
    CImage reference;
    ReferenceComposite(stage, painter, reference);

    ScriptedDialogs dialogs;
    CapturingCodecs codecs;
    dialogs.answers = {"/s/snap.bmp"};
    SaveSnapshot(stage, dialogs, codecs, [] { return LocalTime{2024, 1, 31, 23, 59, 59}; });
    EXPECT_EQ(dialogs.boxes.back(), "保存しました");
    EXPECT_EQ(codecs.saved.GetBPP(), 24);
    EXPECT_FALSE(codecs.saved.IsTopDown());
    EXPECT_TRUE(SamePixels(codecs.saved, reference));
}

// Resident bytes of [p, p + n), by the pages the system has in memory.
size_t ResidentBytes(const uint8_t* p, size_t n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(p) / page * page;
    const size_t pages = (reinterpret_cast<uintptr_t>(p) + n - first + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * page, in.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char v : in) resident += (v & 1) ? page : 0;
    return resident;
}

// A picture at the size limit gives a 16383-pixel overlay (1 GiB with its
// scratch image): a paint reads only the part in the view and writes nothing
// of either image, so their untouched pages never come into memory.
TEST(WindowComposite, APaintTouchesOnlyThePartOfAHugeOverlayThatLiesInTheView) {
    constexpr int kSide = 16383;
    OverlayStage stage;
    FakeTextPainter painter;
    if (!stage.m_imgOverlay.Create(kSide, kSide, 32, CImage::createAlphaChannel) ||
        !stage.m_imgOverlayWork.Create(kSide, kSide, 32, CImage::createAlphaChannel)) {
        GTEST_SKIP() << "no room for two 1 GiB images here";
    }
    const size_t bytes = static_cast<size_t>(stage.m_imgOverlay.GetStorageSize());
    if (ResidentBytes(stage.m_imgOverlay.GetStorage(), bytes) > (size_t{64} << 20)) {
        GTEST_SKIP() << "this allocator clears large blocks itself";
    }
    ResizeView(stage, 320, 200);
    stage.m_nOverlayX = -8000;
    stage.m_nOverlayY = -8000;
    stage.m_bHandles = true;  // the centre box lies in the view
    stage.m_byAlpha = 255;
    for (int y = 8000; y < 8200; ++y) {
        for (int x = 8000; x < 8320; ++x) SetPixel(stage.m_imgOverlay, x, y, 10, 20, 30, 255);
    }
    for (int i = 0; i < 3; ++i) PaintComposite(stage, &painter);

    EXPECT_EQ(Px(stage.m_imgBack, 100, 150)[0], 10);
    EXPECT_EQ(Px(stage.m_imgBack, 100, 150)[2], 30);
    const RECT centre{8191 - 40, 8191 - 40, 8191 + 40, 8191 + 40};  // framed white at full opacity
    EXPECT_EQ(Px(stage.m_imgBack, centre.left - 8000, centre.top - 8000)[1], 255);
    EXPECT_LT(ResidentBytes(stage.m_imgOverlay.GetStorage(), bytes), size_t{64} << 20);
    EXPECT_LT(ResidentBytes(stage.m_imgOverlayWork.GetStorage(), bytes), size_t{64} << 20);
}

}  // namespace
