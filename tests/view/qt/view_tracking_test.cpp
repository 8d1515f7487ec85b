// The view tracks off its paint: a paint starts the search, and a later paint
// (the camera's next frame) moves the overlay to the place it found.
#include <gtest/gtest.h>

#include <QTest>

#include "support/MovingScene.h"
#include "view/ChildView.h"
#include "support/FrameTestUtil.h"

namespace {

TEST(ViewTracking, OverlayFollowsMovingContentFrameAfterFrame) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage stage;
    SetUpTracking(stage, scene, dialogs);
    CChildView view(stage);
    view.resize(MovingScene::kCameraW, MovingScene::kCameraH);  // scale 1, as the stage has it
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    int x = 140, y = 60;
    for (int frame = 0; frame < 4; ++frame) {
        const auto [dx, dy] = MovingScene::kMoves[frame];
        scene.Move(dx, dy);
        x += dx;
        y += dy;
        PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 10 + frame); });
        // The camera goes on handing off frames of the same picture.
        auto nextFrame = [&] {
            PublishFrame(stage.m_frames, [](CImage&) {});
            view.update();
            return stage.m_nOverlayX == x && stage.m_nOverlayY == y;
        };
        // The bound is only against a step that never comes: a loaded
        // machine takes as long as it needs within it.
        ASSERT_TRUE(QTest::qWaitFor(nextFrame, 90000))
            << "frame " << frame << ": overlay at " << stage.m_nOverlayX << ", " << stage.m_nOverlayY << " scale "
            << stage.m_fScaleX << " template " << stage.m_imgTemplate.GetWidth();
    }
}

}  // namespace
