// Undo in the view while tracking: the overlay goes back, a template is taken
// there and tracking follows from it; tracking's own moves are no steps. The
// opacity line shows what the keys change.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cstdlib>

#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"
#include "support/MovingScene.h"
#include "support/PaperScene.h"
#include "view/ChildView.h"
#include "support/FrameTestUtil.h"

namespace {

// Hands the view camera frames until the overlay lies at (x, y), or within
// `slack` pixels of it either way. The bound only keeps a broken search from
// holding the test for good: the worker's first search, at a low priority,
// can take seconds on a loaded machine.
bool FollowsTo(OverlayStage& stage, CChildView& view, int x, int y, int slack = 0) {
    return QTest::qWaitFor(
        [&] {
            PublishFrame(stage.m_frames, [](CImage&) {});
            view.update();
            return std::abs(stage.m_nOverlayX - x) <= slack && std::abs(stage.m_nOverlayY - y) <= slack;
        },
        60000);
}

TEST(ViewUndo, UndoWhileTrackingTakesATemplateWhereItPutsTheOverlay) {
    MovingScene scene;
    ScriptedDialogs dialogs;
    OverlayStage stage;
    SetUpTracking(stage, scene, dialogs);
    // Tracking starts after the first key, which takes the template it
    // follows: no search of the first paint is under way then.
    stage.m_nTracking = TrackingOff;
    CChildView view(stage);
    view.resize(MovingScene::kCameraW, MovingScene::kCameraH);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const UndoHistory<UndoShape>& history = view.Steps()->History();

    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(stage.m_nOverlayX, 150);
    ASSERT_EQ(history.UndoCount(), 1u);
    stage.m_nTracking = TrackingOn;

    // The content moves: tracking follows, and that is no step.
    scene.Move(7, -3);
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 10); });
    ASSERT_TRUE(FollowsTo(stage, view, 157, 57)) << stage.m_nOverlayX << "," << stage.m_nOverlayY;
    EXPECT_EQ(history.UndoCount(), 1u);

    const uint64_t templ = stage.m_imgTemplate.Generation();
    ASSERT_TRUE(view.OnCmdMsg(ID_EDIT_UNDO));
    EXPECT_EQ(stage.m_nOverlayX, 140);
    EXPECT_EQ(stage.m_nOverlayY, 60);
    EXPECT_NE(stage.m_imgTemplate.Generation(), templ);
    EXPECT_EQ(stage.m_tracking.pose.left, 140);
    EXPECT_EQ(stage.m_tracking.pose.top, 60);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);

    // Tracking goes on from there: the content under (140, 60) moves with
    // the scene's next move. (The search's whole-number mean may tie with a
    // neighbouring place, which comes first in its order; the old template
    // would lead far off.)
    scene.Move(7, -3);
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 11); });
    ASSERT_TRUE(FollowsTo(stage, view, 147, 57, 1)) << stage.m_nOverlayX << "," << stage.m_nOverlayY;

    // Redo brings back the place the undo left, tracking's last one.
    ASSERT_TRUE(view.OnCmdMsg(ID_EDIT_REDO));
    EXPECT_EQ(stage.m_nOverlayX, 157);
    EXPECT_EQ(stage.m_nOverlayY, 57);
    EXPECT_EQ(stage.m_tracking.pose.left, 157);
    EXPECT_EQ(history.UndoCount(), 1u);
    EXPECT_EQ(history.RedoCount(), 0u);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(ViewUndo, TheOpacityLineShowsWhatTheKeysChangeForAMoment) {
    OverlayStage stage;
    ASSERT_TRUE(stage.m_imgPicture.Create(40, 30, 24));
    ScriptedDialogs dialogs;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
    stage.m_nOverlayX = 100;
    stage.m_nOverlayY = 50;
    CChildView view(stage);
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QLabel* line = view.ValueLine();
    ASSERT_NE(line, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(line->isVisible()) << "nothing changed yet";

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } cases[] = {
        {Qt::Key_PageUp, Qt::NoModifier, "不透明度 26%  倍率 1.00  角度 0°"},
        {Qt::Key_PageUp, Qt::ShiftModifier, "不透明度 26%  倍率 1.00  角度 0°"},  // 67 of 255
        {Qt::Key_PageDown, Qt::NoModifier, "不透明度 20%  倍率 1.00  角度 0°"},
        {Qt::Key_Plus, Qt::NoModifier, "不透明度 20%  倍率 1.05  角度 0°"},
        {Qt::Key_BracketRight, Qt::ShiftModifier, "不透明度 20%  倍率 1.05  角度 -15°"},
    };
    QTimer& timer = view.ValueLineTimer();
    for (const Case& c : cases) {
        QTest::keyClick(&view, c.key, c.modifiers);
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible() && line->text() == text; }, 5000))
            << c.text << ": " << line->text().toStdString();
        EXPECT_TRUE(timer.isActive());
        EXPECT_TRUE(timer.isSingleShot());
        EXPECT_TRUE(view.rect().contains(line->geometry())) << c.text;
    }
    // It goes when its time runs out; a move alone does not bring it back.
    timer.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }));
    EXPECT_FALSE(line->isVisible());
    QTest::keyClick(&view, Qt::Key_Left);
    view.repaint();
    QApplication::processEvents();
    EXPECT_FALSE(line->isVisible());
}

// The follow method turns the overlay with the paper: its own turns are no
// step and do not show the line.
TEST(ViewUndo, TrackingsOwnTurnsAreNoStepAndShowNoLine) {
    constexpr int kW = 640, kH = 480;
    const PaperScene scene(SceneKind::Paper, 900, 700);
    const Similarity start{1.0, 0.0, -120.0, -110.0};
    OverlayStage stage;
    ASSERT_TRUE(stage.m_frames.Create(kW, kH));
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Render(image, kW, kH, start); });
    ASSERT_TRUE(stage.m_imgPicture.Create(200, 200, 24));
    FillRandom(stage.m_imgPicture, 3);
    ScriptedDialogs dialogs;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));  // side 282
    stage.m_nOverlayX = 180;
    stage.m_nOverlayY = 100;
    CChildView view(stage);
    view.resize(kW, kH);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(stage.m_fScaleX, 1.0f);
    CaptureTemplate(stage, dialogs);
    stage.m_tracking.method = TrackingFollow;
    stage.m_nTracking = TrackingOn;

    // The paper turned by 4 degrees about the overlay's centre.
    const Similarity turned = Compose(MotionAbout(0, 0, 4.0, 1.0, 180 + 141, 100 + 141), start);
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Render(image, kW, kH, turned, {}, 4.0, 2); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            PublishFrame(stage.m_frames, [](CImage&) {});
            view.update();
            return std::abs(stage.m_fAngle) >= 0.05f;
        },
        60000))
        << "the overlay turned with the paper: " << stage.m_fAngle;
    view.repaint();
    QApplication::processEvents();
    EXPECT_FALSE(view.ValueLine()->isVisible());
    EXPECT_EQ(view.Steps()->History().UndoCount(), 0u);
}

}  // namespace
