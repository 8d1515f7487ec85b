#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"
#include "view/Manipulation.h"
#include "view/UndoSteps.h"
#include "support/ScriptedDialogs.h"

namespace {

// Records what the handlers ask of the window, with a fake clock for the
// handles timer: StartHandlesTimer sets the next firing 3000 ms ahead.
class FakeHost : public IViewHost {
public:
    void InvalidateView() override { calls.push_back("invalidate"); }
    void UpdateView() override { calls.push_back("update"); }
    void SetCursorShape(CursorShape shape) override {
        cursor = shape;
        calls.push_back("cursor " + std::to_string(static_cast<int>(shape)));
    }
    void StartHandlesTimer() override {
        nextFire = now + kHandlesTimerPeriodMs;
        calls.push_back("timer");
    }
    void PostFrameCommand(int id) override { posted.push_back(id); }
    void PostFrameClose() override { posted.push_back(-1); }
    int TrackContextMenu(int x, int y) override {
        menuAt = {x, y};
        calls.push_back("menu");
        return menuChoice;
    }
    IDialogs& Dialogs() override { return dialogs; }
    UndoSteps* Steps() override { return &steps; }

    // Moves the fake clock on, firing the timer at every period it passes.
    void Advance(OverlayStage& stage, int64_t to) {
        while (nextFire >= 0 && nextFire <= to) {
            now = nextFire;
            OnTimer(stage, kHandlesTimerId);
            nextFire += kHandlesTimerPeriodMs;
        }
        now = to;
    }

    std::vector<std::string> calls;
    std::vector<int> posted;
    CursorShape cursor = CursorShape::None;
    int menuChoice = 0;
    std::pair<int, int> menuAt{-1, -1};
    int64_t now = 0;
    int64_t nextFire = -1;
    ScriptedDialogs dialogs;
    UndoSteps steps;
};

// A grey square picture whose overlay, at zoom 1, has the given side.
void LoadSquarePicture(OverlayStage& stage, int pictureSide) {
    stage.m_imgPicture.Destroy();
    ASSERT_TRUE(stage.m_imgPicture.Create(pictureSide, pictureSide, 24));
    for (int y = 0; y < pictureSide; ++y) {
        for (int x = 0; x < pictureSide; ++x) SetPixel(stage.m_imgPicture, x, y, 120, 130, 140);
    }
    ScriptedDialogs dialogs;
    ASSERT_TRUE(BuildOverlay(stage, dialogs));
}

class Manipulation : public ::testing::Test {
protected:
    // The overlay of side 100 at (150, 150): centre (200, 200).
    void SetUp() override {
        LoadSquarePicture(stage, 71);  // trunc(71 * sqrt 2) = 100
        ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 100);
        stage.m_nOverlayX = 150;
        stage.m_nOverlayY = 150;
    }
    OverlayStage stage;
    FakeHost host;
};

TEST_F(Manipulation, HitTestZonesAndEdges) {
    struct Case {
        int x, y, zone;
    } cases[] = {
        {150, 200, HitOutside}, {151, 200, HitBody},   {249, 200, HitBody},   {250, 200, HitOutside},
        {200, 150, HitOutside}, {200, 151, HitBody},   {165, 165, HitRotate}, {230, 165, HitRotate},
        {165, 230, HitRotate},  {230, 230, HitRotate}, {180, 165, HitZoom},   {180, 180, HitZoom},
        {160, 165, HitBody},    {161, 161, HitRotate}, {200, 200, HitZoom},   {239, 200, HitZoom},
        {240, 200, HitBody},    {0, 0, HitOutside},    {220, 220, HitZoom},   {221, 221, HitRotate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitTestOverlay(stage, c.x, c.y), c.zone) << c.x << "," << c.y;
    }
    // The hit test ignores visibility.
    stage.m_bOverlayVisible = 0;
    EXPECT_EQ(HitTestOverlay(stage, 200, 200), HitZoom);
    stage.m_imgOverlay.Destroy();
    EXPECT_EQ(HitTestOverlay(stage, 200, 200), HitNoOverlay);
}

TEST_F(Manipulation, CentreBoxReachesBeyondANarrowOverlay) {
    stage.m_imgOverlay.Destroy();
    ASSERT_TRUE(stage.m_imgOverlay.Create(50, 50, 32, CImage::createAlphaChannel));
    stage.m_nOverlayX = 10;
    stage.m_nOverlayY = 10;
    // 5 pixels right of the right edge, level with the centre.
    OnLButtonDown(stage, host, 10 + 50 + 5, 10 + 25);
    EXPECT_EQ(stage.m_nDragMode, DragZoom);
    EXPECT_EQ(host.cursor, CursorShape::SizeWE);
}

TEST_F(Manipulation, PointerAngleAboutTheCentre) {
    EXPECT_FLOAT_EQ(PointerAngle(stage, 250, 200), 0.0f);
    EXPECT_FLOAT_EQ(PointerAngle(stage, 200, 250), static_cast<float>(std::numbers::pi / 2));  // clockwise is positive
    EXPECT_EQ(PointerAngle(stage, 165, 165), static_cast<float>(std::atan2(-35.0, -35.0)));
    EXPECT_FLOAT_EQ(PointerAngle(stage, 100, 200), static_cast<float>(std::numbers::pi));
}

TEST_F(Manipulation, PressStartsTheDragOfItsZone) {
    OnLButtonDown(stage, host, 150, 200);  // left edge: nothing
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    EXPECT_EQ(host.cursor, CursorShape::None);

    OnLButtonDown(stage, host, 151, 200);
    EXPECT_EQ(stage.m_nDragMode, DragMove);
    EXPECT_EQ(stage.m_nAnchorX, 1);
    EXPECT_EQ(stage.m_nAnchorY, 50);
    EXPECT_EQ(host.cursor, CursorShape::Move);

    OnLButtonDown(stage, host, 165, 165);
    EXPECT_EQ(stage.m_nDragMode, DragRotate);
    EXPECT_DOUBLE_EQ(stage.m_dRotateRef, double{static_cast<float>(-3 * std::numbers::pi / 4)});
    EXPECT_EQ(host.cursor, CursorShape::Rotate);

    OnLButtonDown(stage, host, 180, 165);
    EXPECT_EQ(stage.m_nDragMode, DragZoom);
    EXPECT_EQ(stage.m_nAnchorX, 180);
    EXPECT_EQ(stage.m_nAnchorY, 165);
    EXPECT_EQ(host.cursor, CursorShape::SizeWE);

    // A press in zone 0 keeps the mode that stands.
    OnLButtonDown(stage, host, 10, 10);
    EXPECT_EQ(stage.m_nDragMode, DragZoom);
    // Every press ends by showing the handles.
    EXPECT_EQ(host.calls.back(), "timer");
    EXPECT_TRUE(stage.m_bHandles);
}

TEST_F(Manipulation, PressOnAHiddenOrMissingOverlayOnlyPausesTracking) {
    stage.m_bOverlayVisible = 0;
    stage.m_nTracking = TrackingOn;
    OnLButtonDown(stage, host, 200, 200);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    EXPECT_EQ(stage.m_nTracking, TrackingPaused);
    EXPECT_EQ(host.cursor, CursorShape::None);

    stage.m_imgOverlay.Destroy();
    stage.m_nTracking = TrackingOn;
    OnLButtonDown(stage, host, 200, 200);
    EXPECT_EQ(stage.m_nTracking, TrackingPaused);
    EXPECT_EQ(stage.m_nDragMode, DragNone);

    stage.m_nTracking = TrackingOff;
    OnLButtonDown(stage, host, 200, 200);
    EXPECT_EQ(stage.m_nTracking, TrackingOff);
}

TEST_F(Manipulation, BodyDragMovesWithoutBound) {
    OnLButtonDown(stage, host, 151, 200);
    host.calls.clear();
    OnMouseMove(stage, host, MK_LBUTTON, 11, 60);
    EXPECT_EQ(stage.m_nOverlayX, 10);
    EXPECT_EQ(stage.m_nOverlayY, 10);
    OnMouseMove(stage, host, MK_LBUTTON, -500, -600);
    EXPECT_EQ(stage.m_nOverlayX, -501);
    EXPECT_EQ(stage.m_nOverlayY, -650);
    // Invalidate, repaint at once, the mode's cursor even off the overlay, handles.
    const std::vector<std::string> want = {"invalidate", "update", "cursor 2", "timer"};
    EXPECT_EQ(std::vector<std::string>(host.calls.end() - 4, host.calls.end()), want);
}

TEST_F(Manipulation, RotationDragTurnsAQuarterClockwise) {
    OnLButtonDown(stage, host, 165, 165);
    OnMouseMove(stage, host, MK_LBUTTON, 235, 165);
    const float ref = static_cast<float>(stage.m_dRotateRef);
    EXPECT_EQ(stage.m_fAngle, static_cast<float>(double{ref} - double{static_cast<float>(std::atan2(-35.0, 35.0))}));
    EXPECT_NEAR(stage.m_fAngle, -std::numbers::pi / 2, 1e-6);
    // The side depends on the zoom only: the origin stays.
    EXPECT_EQ(stage.m_nOverlayX, 150);
    EXPECT_EQ(stage.m_nOverlayY, 150);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(host.cursor, CursorShape::Rotate);
}

TEST_F(Manipulation, RotationReferenceKeepsTheCurrentAngle) {
    stage.m_fAngle = 0.5f;
    OnLButtonDown(stage, host, 165, 165);
    EXPECT_DOUBLE_EQ(stage.m_dRotateRef, double{static_cast<float>(std::atan2(-35.0, -35.0))} + 0.5);
    // Not moving the pointer leaves the angle where it was.
    OnMouseMove(stage, host, MK_LBUTTON, 165, 165);
    EXPECT_NEAR(stage.m_fAngle, 0.5f, 1e-6);
}

// The reference is the sum of two floats kept in double; each move rounds it
// to float before subtracting the pointer angle, and rounds the difference.
// The cases are ones where leaving out either rounding changes the result.
TEST_F(Manipulation, RotationReferenceRoundedToFloatAtEachMove) {
    struct Case {
        float angle;
        int px, py, mx, my;
    } cases[] = {
        {0.001f, 165, 165, 100, 100}, {0.001f, 165, 165, 137, 141}, {0.001f, 230, 165, 211, 182},
        {0.3f, 165, 165, 100, 100},   {0.3f, 165, 165, 137, 100},
    };
    auto angleAt = [](int x, int y) { return static_cast<float>(std::atan2(double(y - 200), double(x - 200))); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.px << "," << c.py << " " << c.mx << "," << c.my);
        const double ref = double{angleAt(c.px, c.py)} + double{c.angle};
        const float want = static_cast<float>(double{static_cast<float>(ref)} - double{angleAt(c.mx, c.my)});
        ASSERT_NE(double{static_cast<float>(ref)}, ref);
        ASSERT_NE(static_cast<float>(ref - double{angleAt(c.mx, c.my)}), want);

        stage.m_fAngle = c.angle;
        stage.m_nDragMode = DragNone;
        OnLButtonDown(stage, host, c.px, c.py);
        ASSERT_EQ(stage.m_nDragMode, DragRotate);
        EXPECT_EQ(stage.m_dRotateRef, ref);
        OnMouseMove(stage, host, MK_LBUTTON, c.mx, c.my);
        EXPECT_EQ(stage.m_fAngle, want);
        OnLButtonUp(stage, host);
    }
}

TEST(ManipulationZoom, ZoomDragKeepsTheCentre) {
    OverlayStage stage;
    FakeHost host;
    LoadSquarePicture(stage, 79);
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 111);
    stage.m_nOverlayX = 100;
    stage.m_nOverlayY = 100;
    OnLButtonDown(stage, host, 160, 155);
    ASSERT_EQ(stage.m_nDragMode, DragZoom);
    OnMouseMove(stage, host, MK_LBUTTON, 180, 170);
    EXPECT_EQ(stage.m_fZoom, static_cast<float>(1.0 + double{20.0f} * double{0.005f}));
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 121);
    EXPECT_EQ(stage.m_nOverlayX, 95);
    EXPECT_EQ(stage.m_nOverlayY, 95);
    EXPECT_EQ(stage.m_nAnchorX, 180);
    EXPECT_EQ(stage.m_nAnchorY, 170);
    // Vertical motion alone changes nothing but the anchor.
    OnMouseMove(stage, host, MK_LBUTTON, 180, 300);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 121);
    EXPECT_EQ(stage.m_nOverlayX, 95);
    EXPECT_EQ(stage.m_nAnchorY, 300);
}

TEST_F(Manipulation, TinyAndNegativeZoomMoves) {
    OnLButtonDown(stage, host, 200, 200);
    ASSERT_EQ(stage.m_nDragMode, DragZoom);
    // 200 pixels left: a tiny positive zoom is accepted; the rebuild fails
    // and the overlay keeps its size and place.
    OnMouseMove(stage, host, MK_LBUTTON, 0, 200);
    EXPECT_GT(stage.m_fZoom, 0.0f);
    EXPECT_NEAR(stage.m_fZoom, 2.2e-8, 0.1e-8);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 150);
    EXPECT_EQ(stage.m_nOverlayY, 150);
    EXPECT_TRUE(host.dialogs.boxes.empty());

    stage.m_fZoom = 1.0f;
    stage.m_nAnchorX = 201;
    OnMouseMove(stage, host, MK_LBUTTON, 0, 200);  // 201 pixels left: negative, refused
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nAnchorX, 0);
    EXPECT_EQ(stage.m_nOverlayX, 150);
}

TEST_F(Manipulation, MoveWithOtherKeysChangesNothingButShowsTheModeCursor) {
    OnLButtonDown(stage, host, 151, 200);
    for (uint32_t flags : {MK_LBUTTON | MK_SHIFT, MK_LBUTTON | MK_CONTROL, MK_LBUTTON | MK_RBUTTON, 0u}) {
        host.calls.clear();
        OnMouseMove(stage, host, flags, 20, 20);
        EXPECT_EQ(stage.m_nOverlayX, 150) << flags;
        const std::vector<std::string> want = {"cursor 2", "timer"};
        EXPECT_EQ(host.calls, want) << flags;
    }
}

TEST_F(Manipulation, CursorFollowsTheZoneWithoutADrag) {
    struct Case {
        int x, y;
        CursorShape shape;
    } cases[] = {{151, 200, CursorShape::Move},
                 {165, 165, CursorShape::Rotate},
                 {200, 200, CursorShape::SizeWE},
                 {10, 10, CursorShape::None}};
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCursor(stage, HitTestOverlay(stage, c.x, c.y)), c.shape) << c.x << "," << c.y;
    }
    stage.m_bOverlayVisible = 0;
    EXPECT_EQ(ChooseCursor(stage, HitBody), CursorShape::None);
    stage.m_nDragMode = DragZoom;  // a drag shows its cursor even when hidden
    EXPECT_EQ(ChooseCursor(stage, HitOutside), CursorShape::SizeWE);
    stage.m_imgOverlay.Destroy();
    EXPECT_EQ(ChooseCursor(stage, HitBody), CursorShape::None);
}

TEST_F(Manipulation, DoubleClickOnEmptySpaceRotatesWithoutPausingTracking) {
    stage.m_nTracking = TrackingOn;
    OnLButtonDblClk(stage, host, 400, 200);
    EXPECT_EQ(stage.m_nDragMode, DragRotate);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_FALSE(stage.m_bHandles);  // no ShowHandles
    EXPECT_EQ(host.cursor, CursorShape::Rotate);
    EXPECT_DOUBLE_EQ(stage.m_dRotateRef, 0.0);       // pointer straight right of the centre
    OnMouseMove(stage, host, MK_LBUTTON, 200, 400);  // a quarter turn clockwise
    EXPECT_NEAR(stage.m_fAngle, -std::numbers::pi / 2, 1e-6);
    OnLButtonUp(stage, host);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
}

TEST(ManipulationNoOverlay, DoubleClickModeStaysUntilAReleaseWithAnOverlay) {
    OverlayStage stage;
    FakeHost host;
    OnLButtonDblClk(stage, host, 30, 40);
    EXPECT_EQ(stage.m_nDragMode, DragRotate);
    EXPECT_EQ(host.cursor, CursorShape::None);
    OnMouseMove(stage, host, MK_LBUTTON, 50, 40);  // turns nothing visible, asks nothing of the builder
    OnLButtonUp(stage, host);
    EXPECT_EQ(stage.m_nDragMode, DragRotate);
    LoadSquarePicture(stage, 20);
    OnLButtonUp(stage, host);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
}

TEST_F(Manipulation, ReleaseEndsTheDragAndResumesTracking) {
    stage.m_nTracking = TrackingOn;
    OnLButtonDown(stage, host, 151, 200);
    ASSERT_EQ(stage.m_nTracking, TrackingPaused);
    host.calls.clear();
    OnLButtonUp(stage, host);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    // Neither invalidates nor repaints; shows the handles.
    EXPECT_EQ(host.calls, std::vector<std::string>{"timer"});
}

TEST_F(Manipulation, WheelFadesModulo256) {
    struct Case {
        int from;
        int16_t delta;
        int to;
    } cases[] = {{50, 120, 54},  {50, -120, 46}, {50, 29, 50},  {50, -29, 50},     {254, 120, 2},
                 {2, -120, 254}, {50, 30, 51},   {50, -31, 49}, {50, -32768, 238}, {0, 32767, 68}};
    for (const Case& c : cases) {
        stage.m_byAlpha = static_cast<uint8_t>(c.from);
        OnMouseWheel(stage, host, c.delta);
        EXPECT_EQ(stage.m_byAlpha, c.to) << c.from << " " << c.delta;
    }
    // Hidden: the opacity stays, the handles timer still restarts.
    stage.m_bOverlayVisible = 0;
    stage.m_byAlpha = 50;
    host.calls.clear();
    OnMouseWheel(stage, host, 120);
    EXPECT_EQ(stage.m_byAlpha, 50);
    EXPECT_EQ(host.calls, std::vector<std::string>{"timer"});
}

TEST_F(Manipulation, ContextMenuForwardsItsItemsToTheFrame) {
    const std::pair<int, int> items[] = {{32779, 32773}, {32780, 32774}, {32782, 32776}, {32792, 32790},
                                         {32788, 32786}, {32796, 32794}, {32784, -1}};
    for (const auto& [item, command] : items) {
        host.posted.clear();
        host.calls.clear();
        host.menuChoice = item;
        OnRButtonUp(stage, host, 70, 80);
        EXPECT_EQ(host.menuAt, std::make_pair(70, 80));
        EXPECT_EQ(host.posted, std::vector<int>{command}) << item;
        EXPECT_EQ(host.calls, (std::vector<std::string>{"menu", "timer"}));
    }
    host.posted.clear();
    host.menuChoice = 0;  // closed without a choice
    OnRButtonUp(stage, host, 1, 1);
    EXPECT_TRUE(host.posted.empty());
    EXPECT_FALSE(OnContextCommand(host, ID_PARAMETER_RESET));  // frame commands are not the view's

    host.calls.clear();
    OnRButtonDown(stage, host);
    EXPECT_EQ(host.calls, std::vector<std::string>{"timer"});
}

TEST_F(Manipulation, HandlesHide3000msAfterTheLastMouseEvent) {
    EXPECT_FALSE(stage.m_bHandles);
    EXPECT_EQ(host.nextFire, -1);

    OnLButtonDown(stage, host, 10, 10);  // t = 0
    host.Advance(stage, 2000);
    OnMouseMove(stage, host, 0, 20, 20);  // t = 2000
    host.Advance(stage, 4999);
    EXPECT_TRUE(stage.m_bHandles);
    host.Advance(stage, 5000);
    EXPECT_FALSE(stage.m_bHandles);
    // The timer keeps running without other effect.
    EXPECT_EQ(host.nextFire, 8000);
    host.Advance(stage, 20000);
    EXPECT_FALSE(stage.m_bHandles);

    stage.m_bHandles = true;
    OnTimer(stage, 2);  // another timer
    EXPECT_TRUE(stage.m_bHandles);

    host.Advance(stage, 21000);
    stage.m_bHandles = false;
    ShowHandles(stage, host);
    EXPECT_TRUE(stage.m_bHandles);
    EXPECT_EQ(host.nextFire, 24000);  // restarted
}

// The fade keys add a step and stop at both ends; a hidden overlay keeps its
// opacity. Each press is a step for undo.
TEST_F(Manipulation, FadeKeysStepByTheirAmountAndHoldAtTheEnds) {
    struct Case {
        int start, step, presses, end;
    } cases[] = {
        {50, kFadeKeyStep, 1, 66},       {50, -kFadeKeyStep, 1, 34},   {240, kFadeKeyStep, 1, 255},
        {250, kFadeKeyStep, 3, 255},     {10, -kFadeKeyStep, 1, 0},    {0, -kFadeKeyStep, 2, 0},
        {254, kFadeKeyFineStep, 2, 255}, {1, -kFadeKeyFineStep, 2, 0}, {100, kFadeKeyFineStep, 3, 103},
    };
    for (const Case& c : cases) {
        stage.m_byAlpha = static_cast<uint8_t>(c.start);
        for (int i = 0; i < c.presses; ++i) OnKeyFade(stage, host, c.step);
        EXPECT_EQ(stage.m_byAlpha, c.end) << c.start << " by " << c.step << " x" << c.presses;
    }
    // Up to 255 from 0 in sixteen presses.
    stage.m_byAlpha = 0;
    int presses = 0;
    while (stage.m_byAlpha < 255) {
        OnKeyFade(stage, host, kFadeKeyStep);
        ++presses;
    }
    EXPECT_EQ(presses, 16);
    const size_t kept = host.steps.History().UndoCount();
    EXPECT_TRUE(OnUndo(stage, host));
    EXPECT_EQ(stage.m_byAlpha, 240);
    stage.m_bOverlayVisible = 0;
    OnKeyFade(stage, host, kFadeKeyStep);
    EXPECT_EQ(stage.m_byAlpha, 240);
    EXPECT_EQ(host.steps.History().UndoCount(), kept - 1);  // no step
}

// An undo whose shape cannot be built shows the builder's box, leaves the
// overlay as it is and keeps the step, which a later undo can still take.
TEST_F(Manipulation, UndoToAShapeThatCannotBeBuiltKeepsTheStep) {
    stage.m_fZoom = 1e6f;  // far beyond the overlay's size bound
    host.steps.Begin(stage);
    stage.m_fZoom = 1.0f;
    stage.m_nOverlayX = 40;
    host.steps.End(stage);
    const uint64_t shown = stage.m_imgOverlay.Generation();

    EXPECT_FALSE(OnUndo(stage, host));
    EXPECT_EQ(host.dialogs.boxes.size(), 1u);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 40);
    EXPECT_EQ(stage.m_imgOverlay.Generation(), shown);
    EXPECT_EQ(host.steps.History().UndoCount(), 1u);
    EXPECT_EQ(host.steps.History().RedoCount(), 0u);
    EXPECT_FALSE(OnRedo(stage, host));
}

}  // namespace

namespace {

// A zoom whose overlay would pass the work area's bound but not the
// overlay's own (a side of 16 385 to about 18 900) is refused before
// anything is given up: the overlay, zoom and angle stay, and each gesture
// shows its box once.
TEST(ZoomRefusal, AStepBeyondTheOverlayBoundKeepsTheOverlayZoomAndAngle) {
    OverlayStage stage;
    ASSERT_TRUE(stage.m_imgPicture.Create(1600, 1200, 24));  // a 2000-pixel side at zoom 1
    FakeHost host;
    ASSERT_TRUE(BuildOverlay(stage, host.dialogs));
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 2000);
    const uint64_t shown = stage.m_imgOverlay.Generation();
    const CImage* work = &stage.m_imgOverlayWork;
    const uint64_t workShown = work->Generation();

    // Straight to the builder: refused with the overlay's message, nothing lost.
    stage.m_fZoom = 8.5f;  // side 17 000
    EXPECT_FALSE(BuildOverlay(stage, host.dialogs));
    EXPECT_EQ(host.dialogs.boxes, std::vector<std::string>{"Error: 重ね画像の更新に失敗しました"});
    EXPECT_EQ(stage.m_imgOverlay.Generation(), shown);
    EXPECT_EQ(work->Generation(), workShown);

    // A key step there: the zoom goes back, one box a press.
    host.dialogs.boxes.clear();
    stage.m_fZoom = 8.45f;
    stage.m_fAngle = 0.25f;
    OnKeyZoom(stage, host, kKeyZoomPixels);
    EXPECT_EQ(stage.m_fZoom, 8.45f);
    EXPECT_EQ(stage.m_fAngle, 0.25f);
    EXPECT_EQ(stage.m_imgOverlay.Generation(), shown);
    EXPECT_EQ(host.dialogs.boxes.size(), 1u);
    OnKeyZoom(stage, host, kKeyZoomPixels);
    EXPECT_EQ(host.dialogs.boxes.size(), 2u);

    // A zoom drag: every move refused, one box for the whole drag.
    host.dialogs.boxes.clear();
    stage.m_nOverlayX = stage.m_nOverlayY = 0;
    OnLButtonDown(stage, host, 1000, 1000);  // the centre box
    ASSERT_EQ(stage.m_nDragMode, DragZoom);
    for (const int x : {1010, 1020, 1030}) OnMouseMove(stage, host, MK_LBUTTON, x, 1000);
    OnLButtonUp(stage, host);
    EXPECT_EQ(stage.m_fZoom, 8.45f);
    EXPECT_EQ(stage.m_imgOverlay.Generation(), shown);
    EXPECT_EQ(host.dialogs.boxes.size(), 1u);
    // A step back down builds as ever.
    OnKeyZoom(stage, host, -kKeyZoomPixels * 160);  // to zoom 0.45
    EXPECT_LT(stage.m_fZoom, 8.45f);
    EXPECT_NE(stage.m_imgOverlay.Generation(), shown);
}

// A picture whose overlay at zoom 1 passes no bound can never be shown.
TEST(ZoomRefusal, PicturesThatCanNeverMakeAnOverlay) {
    EXPECT_TRUE(PictureCanMakeOverlay(1600, 1200));
    EXPECT_TRUE(PictureCanMakeOverlay(11000, 11000));   // side 15 556
    EXPECT_FALSE(PictureCanMakeOverlay(16000, 16000));  // side 22 627
    EXPECT_FALSE(PictureCanMakeOverlay(0, 10));
}

}  // namespace
