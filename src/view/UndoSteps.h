// The user's steps on the overlay, kept for undo and redo: a whole drag, one
// key press, one command, the opening of a picture. Each step keeps the
// overlay's value from before it; tracking's own moves are no steps.
#pragma once

#include <cstdint>
#include <optional>

#include "stage/OverlayShape.h"
#include "stage/OverlayStage.h"
#include "view/UndoHistory.h"

// What undo takes back: the overlay's whole shape, its place and its
// opacity with it (ShapeOf, ApplyShape; building the overlay is the
// caller's).
using UndoShape = OverlayShape;

// How a step joins the ones before it: on its own, or, for a turn of the
// wheel, with the turns right before it (no other step between).
enum class StepKind { Single, Wheel };

class UndoSteps {
public:
    // A step begins and ends around a change; a step begun inside another
    // belongs to it. The value is taken at the outermost begin and compared
    // at its end: a step that changed nothing is not kept.
    void Begin(const OverlayStage& stage);
    void End(const OverlayStage& stage, StepKind kind = StepKind::Single);
    // A press begins a drag and the release ends it. A press before the
    // release (one released outside the view) goes on with the same drag.
    void BeginDrag(const OverlayStage& stage);
    void EndDrag(const OverlayStage& stage);

    // The value to put back for undo (redo), or none; the stage's present
    // value is kept for redo (undo). A step still open (a drag under way)
    // is kept up to here first.
    std::optional<UndoShape> Undo(const OverlayStage& stage);
    std::optional<UndoShape> Redo(const OverlayStage& stage);
    // The value handed back is in place, as far as it is yet (a build still
    // under way puts the overlay at its place later): a step still open
    // goes on from the stage as it is now.
    void Resume(const OverlayStage& stage);
    // The value handed back could not be shown, and the stage kept its
    // value: the history goes back to what it was.
    void Refused(const OverlayStage& stage);

    const UndoHistory<UndoShape>& History() const { return m_history; }

private:
    std::optional<UndoShape> Take(const OverlayStage& stage, bool undo);

    UndoHistory<UndoShape> m_history;
    int m_depth = 0;
    bool m_dragOpen = false;
    bool m_wheelRun = false;  // the last step kept was a turn of the wheel, nothing since
    UndoShape m_before;
    // What the last Undo or Redo handed back, and which of them it was.
    std::optional<UndoShape> m_taken;
    bool m_takenByUndo = false;
};

// Begins a step for as long as it lives; with no steps (null) it keeps nothing.
class UndoScope {
public:
    UndoScope(UndoSteps* steps, const OverlayStage& stage, StepKind kind = StepKind::Single)
        : m_steps(steps), m_stage(stage), m_kind(kind) {
        if (m_steps != nullptr) m_steps->Begin(stage);
    }
    ~UndoScope() {
        if (m_steps != nullptr) m_steps->End(m_stage, m_kind);
    }
    UndoScope(const UndoScope&) = delete;
    UndoScope& operator=(const UndoScope&) = delete;

private:
    UndoSteps* m_steps;
    const OverlayStage& m_stage;
    StepKind m_kind;
};
