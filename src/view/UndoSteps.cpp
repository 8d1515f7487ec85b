#include "view/UndoSteps.h"

void UndoSteps::Begin(const OverlayStage& stage) {
    if (m_depth++ == 0) m_before = ShapeOf(stage);
}

void UndoSteps::End(const OverlayStage& stage, StepKind kind) {
    if (m_depth == 0 || --m_depth > 0) return;
    const bool wheel = kind == StepKind::Wheel;
    // A turn of the wheel right after another one adds to its step, which
    // already holds the value from before the first.
    if (!(wheel && m_wheelRun) && m_history.Record(m_before, ShapeOf(stage))) {
        m_wheelRun = wheel;
    } else if (!wheel) {
        m_wheelRun = false;
    }
}

void UndoSteps::BeginDrag(const OverlayStage& stage) {
    if (m_dragOpen) return;
    m_dragOpen = true;
    Begin(stage);
}

void UndoSteps::EndDrag(const OverlayStage& stage) {
    if (!m_dragOpen) return;
    m_dragOpen = false;
    End(stage);
}

std::optional<UndoShape> UndoSteps::Undo(const OverlayStage& stage) { return Take(stage, true); }

std::optional<UndoShape> UndoSteps::Redo(const OverlayStage& stage) { return Take(stage, false); }

std::optional<UndoShape> UndoSteps::Take(const OverlayStage& stage, bool undo) {
    const UndoShape present = ShapeOf(stage);
    if (m_depth > 0 && m_history.Record(m_before, present)) m_before = present;
    m_wheelRun = false;
    std::optional<UndoShape> value = undo ? m_history.Undo(present) : m_history.Redo(present);
    m_taken = value;
    m_takenByUndo = undo;
    return value;
}

void UndoSteps::Resume(const OverlayStage& stage) {
    m_taken.reset();
    if (m_depth > 0) m_before = ShapeOf(stage);
}

// Taking the value back the other way restores both lists: the present one
// leaves the far list, the value returns to its own.
void UndoSteps::Refused(const OverlayStage& stage) {
    if (!m_taken) return;
    if (m_takenByUndo) {
        m_history.Redo(*m_taken);
    } else {
        m_history.Undo(*m_taken);
    }
    Resume(stage);
}
