// A paint with nothing changed since the last composite (an expose, a repeated
// update) shows the picture the back buffer holds instead of making it again;
// any change of what the picture depends on makes it again.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "view/ChildView.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

namespace {

std::vector<uint8_t> Bytes(const CImage& img) { return {img.GetStorage(), img.GetStorage() + img.GetStorageSize()}; }

TEST(ViewRepaint, UnchangedInputsShowTheLastPictureAndEachChangeMakesANewOne) {
    OverlayStage stage;
    ASSERT_TRUE(stage.m_frames.Create(64, -48));
    PublishFrame(stage.m_frames, [&](CImage& image) { FillRandom(image, 1); });
    ASSERT_TRUE(stage.m_imgPicture.Create(40, 30, 24));
    FillRandom(stage.m_imgPicture, 2);
    ScriptedDialogs dialogs;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));

    CChildView view(stage);
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();

    // A marked back buffer survives a paint with nothing changed.
    const std::vector<std::function<void()>> changes = {
        [&] { PublishFrame(stage.m_frames, [](CImage&) {}); },  // a new camera frame
        [&] { stage.m_nOverlayX += 3; },
        [&] { stage.m_byAlpha = 200; },
        [&] { stage.m_bHandles = !stage.m_bHandles; },
        [&] { stage.m_bOverlayVisible = 0; },
        [&] { ASSERT_TRUE(BuildOverlay(stage, dialogs)); },  // a rebuilt overlay, maybe at the same address
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        FillRandom(stage.m_imgBack, 100 + static_cast<uint32_t>(i));
        const std::vector<uint8_t> marked = Bytes(stage.m_imgBack);
        view.repaint();
        EXPECT_EQ(Bytes(stage.m_imgBack), marked) << "nothing changed before change " << i;
        changes[i]();
        view.repaint();
        EXPECT_NE(Bytes(stage.m_imgBack), marked) << "change " << i;
    }
}

}  // namespace
