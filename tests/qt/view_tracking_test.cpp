// The view tracks off its paint: a paint starts the search, and a later paint
// (the camera's next frame) moves the overlay to the place it found.
#include <gtest/gtest.h>

#include <QTest>

#include "support/MovingScene.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "view/ChildView.h"

namespace {

TEST(ViewTracking, OverlayFollowsMovingContentThroughThePaintsTheSearchAsksFor) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage stage;
    ASSERT_TRUE(stage.m_imgCamera.Create(MovingScene::kCameraW, MovingScene::kCameraH, 24));
    scene.Shoot(stage.m_imgCamera, 1);
    ASSERT_TRUE(stage.m_imgOverlay.Create(360, 360, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(stage.m_imgOverlayWork.Create(360, 360, 32, CImage::createAlphaChannel));

    CChildView view(stage);
    view.resize(MovingScene::kCameraW, MovingScene::kCameraH);  // scale 1
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    stage.m_nOverlayX = 140;
    stage.m_nOverlayY = 60;
    CaptureTemplate(stage, dialogs);
    stage.m_nTracking = TrackingOn;

    int x = 140, y = 60;
    for (int frame = 0; frame < 4; ++frame) {
        const auto [dx, dy] = MovingScene::kMoves[frame];
        scene.Move(dx, dy);
        x += dx;
        y += dy;
        {
            const FrameExchangeLock exchange(stage);
            scene.Shoot(stage.m_imgCamera, 10 + frame);
        }
        // The camera goes on handing off frames of the same picture.
        auto nextFrame = [&] {
            stage.m_nFrameSerial.fetch_add(1);
            view.update();
            return stage.m_nOverlayX == x && stage.m_nOverlayY == y;
        };
        ASSERT_TRUE(QTest::qWaitFor(nextFrame, 10000))
            << "frame " << frame << ": overlay at " << stage.m_nOverlayX << ", " << stage.m_nOverlayY << " scale "
            << stage.m_fScaleX << " template " << stage.m_imgTemplate.GetWidth();
    }
}

}  // namespace
