// The undo history and the steps kept in it: bounds, what forgets redo,
// what is no step, and how drags, wheel turns and nested commands make one
// step each.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "view/UndoHistory.h"
#include "view/UndoSteps.h"

namespace {

// Undoes everything, giving the values handed back in order.
std::vector<int> UndoAll(UndoHistory<int>& history, int present) {
    std::vector<int> values;
    while (const std::optional<int> v = history.Undo(present)) values.push_back(present = *v);
    return values;
}

TEST(UndoHistory, KeepsTheNewestHundredStepsAndDropsTheOldest) {
    UndoHistory<int> history;
    for (int i = 0; i < 150; ++i) EXPECT_TRUE(history.Record(i, i + 1));
    EXPECT_EQ(history.UndoCount(), kUndoSteps);
    const std::vector<int> values = UndoAll(history, 150);
    ASSERT_EQ(values.size(), kUndoSteps);
    EXPECT_EQ(values.front(), 149);
    EXPECT_EQ(values.back(), 50);  // steps 0 to 49 are gone
    EXPECT_EQ(history.RedoCount(), kUndoSteps);
    // All the way forward again.
    int present = 50;
    while (const std::optional<int> v = history.Redo(present)) present = *v;
    EXPECT_EQ(present, 150);
    EXPECT_EQ(history.UndoCount(), kUndoSteps);

    UndoHistory<int> one(0);  // a bound of none still keeps the last step
    one.Record(1, 2);
    one.Record(2, 3);
    EXPECT_EQ(UndoAll(one, 3), std::vector<int>{2});
}

TEST(UndoHistory, ANewStepForgetsRedoAndAStepThatChangedNothingIsNone) {
    UndoHistory<int> history;
    EXPECT_FALSE(history.Undo(0));
    EXPECT_FALSE(history.Record(5, 5));
    EXPECT_EQ(history.UndoCount(), 0u);
    history.Record(1, 2);
    history.Record(2, 3);
    EXPECT_EQ(history.Undo(3), 2);
    EXPECT_EQ(history.RedoCount(), 1u);
    EXPECT_FALSE(history.Record(2, 2));  // nothing changed: redo stays
    EXPECT_EQ(history.RedoCount(), 1u);
    EXPECT_TRUE(history.Record(2, 7));
    EXPECT_EQ(history.RedoCount(), 0u);
    EXPECT_FALSE(history.Redo(7));
    EXPECT_EQ(UndoAll(history, 7), (std::vector<int>{2, 1}));
}

class Steps : public ::testing::Test {
protected:
    void MoveBy(int dx) { stage.m_nOverlayX += dx; }
    OverlayStage stage;
    UndoSteps steps;
};

TEST_F(Steps, TheValueCoversShapePlaceAndOpacityAndIsPutBackWhole) {
    const UndoShape start = ShapeOf(stage);
    const std::vector<void (*)(OverlayStage&)> changes = {
        [](OverlayStage& s) { s.m_nOverlayX = 7; },
        [](OverlayStage& s) { s.m_nOverlayY = -3; },
        [](OverlayStage& s) { s.m_byAlpha = 255; },
        [](OverlayStage& s) { s.m_fZoom = 2.0f; },
        [](OverlayStage& s) { s.m_fAngle = 0.5f; },
        [](OverlayStage& s) { s.m_treatment.fit.active = true; },
        [](OverlayStage& s) { s.m_treatment.fit.x[2] = 1.5; },
        [](OverlayStage& s) { s.m_treatment.mirrored = true; },
        [](OverlayStage& s) { s.m_treatment.flipped = true; },
        [](OverlayStage& s) { s.m_treatment.grid = true; },
        [](OverlayStage& s) { s.m_treatment.gridDivisions = 8; },
        [](OverlayStage& s) { s.m_treatment.look = PictureLookGrey; },
        [](OverlayStage& s) { s.m_treatment.lineArtColour = 2; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        steps.Begin(stage);
        changes[i](stage);
        steps.End(stage);
        EXPECT_EQ(steps.History().UndoCount(), i + 1) << "change " << i << " is a step";
    }
    const UndoShape changed = ShapeOf(stage);
    // Tracking state, visibility and the like are no part of it.
    steps.Begin(stage);
    stage.m_bOverlayVisible = 0;
    stage.m_nTracking = TrackingOn;
    steps.End(stage);
    EXPECT_EQ(steps.History().UndoCount(), changes.size());

    ApplyShape(stage, start);
    EXPECT_EQ(ShapeOf(stage), start);
    ApplyShape(stage, changed);
    EXPECT_EQ(ShapeOf(stage), changed);
}

TEST_F(Steps, NestedStepsAndADragReleasedOutsideAreOneStep) {
    // A command that runs another (an open runs the reset).
    steps.Begin(stage);
    MoveBy(1);
    steps.Begin(stage);
    MoveBy(2);
    steps.End(stage);
    EXPECT_EQ(steps.History().UndoCount(), 0u);
    steps.End(stage);
    EXPECT_EQ(steps.History().UndoCount(), 1u);
    steps.End(stage);  // an end too many changes nothing
    EXPECT_EQ(steps.History().UndoCount(), 1u);

    // A press, a release outside the view, a press again and the release:
    // the key pressed in between goes with the drag.
    steps.BeginDrag(stage);
    MoveBy(10);
    steps.BeginDrag(stage);
    MoveBy(10);
    steps.Begin(stage);
    MoveBy(5);
    steps.End(stage);
    steps.EndDrag(stage);
    steps.EndDrag(stage);  // a release with no press
    EXPECT_EQ(steps.History().UndoCount(), 2u);
    EXPECT_EQ(steps.Undo(stage)->x, 3);
    EXPECT_EQ(steps.Undo(stage)->x, 0);
}

TEST_F(Steps, WheelTurnsInARowAreOneStepUntilAnotherStep) {
    auto turn = [&] {
        steps.Begin(stage);
        stage.m_byAlpha = static_cast<uint8_t>(stage.m_byAlpha + 4);
        steps.End(stage, StepKind::Wheel);
    };
    for (int i = 0; i < 5; ++i) turn();
    EXPECT_EQ(steps.History().UndoCount(), 1u);
    // A click that changed nothing ends the run.
    steps.BeginDrag(stage);
    steps.EndDrag(stage);
    turn();
    turn();
    EXPECT_EQ(steps.History().UndoCount(), 2u);
    ApplyShape(stage, *steps.Undo(stage));
    EXPECT_EQ(stage.m_byAlpha, 70);
    ApplyShape(stage, *steps.Undo(stage));
    EXPECT_EQ(stage.m_byAlpha, 50);
    // After an undo a turn is a step of its own.
    turn();
    EXPECT_EQ(steps.History().UndoCount(), 1u);
    EXPECT_EQ(steps.History().RedoCount(), 0u);
}

// Undo in the middle of a drag keeps the drag up to there, takes it back,
// and the drag goes on from the value put back.
TEST_F(Steps, UndoDuringADragKeepsItsPartAndGoesOnFromThere) {
    steps.Begin(stage);
    MoveBy(4);
    steps.End(stage);  // x 0 -> 4
    steps.BeginDrag(stage);
    MoveBy(6);  // x 10
    const std::optional<UndoShape> back = steps.Undo(stage);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 4);
    ApplyShape(stage, *back);
    steps.Resume(stage);
    MoveBy(1);  // the drag goes on: x 5
    steps.EndDrag(stage);
    EXPECT_EQ(steps.History().UndoCount(), 2u);  // 0 -> 4, 4 -> 5
    EXPECT_EQ(steps.History().RedoCount(), 0u);  // the drag's new part forgot redo
    EXPECT_EQ(steps.Undo(stage)->x, 4);
}

TEST_F(Steps, AValueThatCouldNotBeShownGoesBackIntoTheHistory) {
    for (int i = 0; i < 3; ++i) {
        steps.Begin(stage);
        MoveBy(1);
        steps.End(stage);
    }
    ASSERT_EQ(steps.Undo(stage)->x, 2);
    steps.Refused(stage);  // the stage stayed at 3
    EXPECT_EQ(steps.History().UndoCount(), 3u);
    EXPECT_EQ(steps.History().RedoCount(), 0u);
    EXPECT_EQ(steps.Undo(stage)->x, 2);
    stage.m_nOverlayX = 2;
    ASSERT_EQ(steps.Redo(stage)->x, 3);
    steps.Refused(stage);
    EXPECT_EQ(steps.History().UndoCount(), 2u);
    EXPECT_EQ(steps.History().RedoCount(), 1u);
    EXPECT_EQ(steps.Redo(stage)->x, 3);
}

}  // namespace
