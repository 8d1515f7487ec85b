// The view: keeps the back buffer at the client size in device pixels, shows
// the composite that the core paints into it, and turns mouse and wheel events
// into the core's manipulation handlers.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "common/Dialogs.h"
#include "stage/OverlayStage.h"
#include "view/Composite.h"
#include "view/Manipulation.h"
#include "view/QtCursors.h"
#include "view/UndoSteps.h"

// The short lines over the view (notices, the opacity line): white on a dark band.
inline const QString kViewLineStyle = QStringLiteral(
    "QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 6px; }");

class QAction;
class QLabel;
class QMenu;
class QtTextPainter;
class OverlayBuildWorker;
class TrackingWorker;

class CChildView : public QWidget, private IViewHost {
    Q_OBJECT
public:
    explicit CChildView(OverlayStage& stage, QWidget* parent = nullptr);
    ~CChildView() override;

    // Client size in device pixels.
    QSize ClientSize() const;
    // The back buffer made for the client size, and the display scale taken
    // anew from it and the camera's frames; the overlay keeps its spot on the
    // camera picture.
    void OnSize();
    // Where large overlay builds run.
    OverlayBuildWorker& Builder();
    // The display scale alone, after the camera's frames changed.
    void Rescale();
    void OnPaint();
    // Runs in each paint that makes a new picture, just before it is made,
    // so that the outputs take the state the view shows (the tracking step
    // the picture starts may move the overlay); none by default.
    void SetBeforeComposite(std::function<void()> before) { m_beforeComposite = std::move(before); }

    // Boxes shown by the view's handlers; the view's own Qt boxes by default.
    void SetDialogs(IDialogs* dialogs);
    IDialogs& Dialogs() override;
    OverlayBuildWorker* BuildWorker() override;

    // The frame offers every command to the view first; true when handled.
    // The view's own are undo and redo, and the context menu's items.
    bool OnCmdMsg(int id);
    // The user's steps, kept for undo: the frame's commands and the opening
    // of a picture are kept there too (UndoScope).
    UndoSteps* Steps() override { return &m_steps; }
    // Queues ShowHandles for the view.
    void PostShowHandles();
    // A left-button release queued for the view.
    void PostLButtonUp();

    // A locked overlay ignores the left button, its drags and the wheel and
    // keys; the right button's menu still works. While the pointer is over
    // it, a short line beside the pointer says that it is locked.
    void SetLocked(bool locked);
    bool IsLocked() const { return m_locked; }
    const QLabel* LockLine() const { return m_lockLine; }
    // Whether tracking runs with the follow method and its last step lost
    // the paper; trackingLostChanged tells when that changes.
    bool TrackingLost() const;
    // Fits the overlay to the view: the whole picture shown, centred. It
    // acts while the overlay is locked or hidden too, as the reset does.
    void FitToView() { OnFitToView(m_stage, *this); }
    // Adds the frame's own items to the context menu, before its last item.
    void SetContextMenuExtender(std::function<void(QMenu&, QAction* before)> extend) {
        m_extendContextMenu = std::move(extend);
    }
    // Called once the window system has flushed a finished paint to the screen:
    // with statistics on, a new camera frame then counts as shown.
    void OnFrameFlushed();

    QTimer& HandlesTimer() { return m_handlesTimer; }
    // The line over the view's bottom-right corner that shows the opacity,
    // zoom and angle for a moment after the user changed one of them;
    // hidden while it has nothing to show.
    const QLabel* ValueLine() const { return m_valueLine; }
    QTimer& ValueLineTimer() { return m_valueLineTimer; }

signals:
    // Queued requests for the frame: a command, or closing the frame.
    void commandPosted(int id);
    void closePosted();
    // The exact tracking method fell behind the camera (once a run).
    void trackingBehind();
    // TrackingLost changed (found in a paint).
    void trackingLostChanged();
    // A paint put a large overlay built off this thread in place (or found
    // it refused): the BuildOutcome.
    void overlayBuilt(int outcome);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // IViewHost
    void InvalidateView() override;
    void UpdateView() override;
    void SetCursorShape(CursorShape shape) override;
    void StartHandlesTimer() override;
    void PostFrameCommand(int id) override;
    void PostFrameClose() override;
    int TrackContextMenu(int x, int y) override;

    QPoint DevicePoint(const QPointF& logical) const;
    void ApplyBuiltOverlay();
    void ShowValueLine();
    // The lock's line beside the pointer (logical pixels), or hidden.
    void ShowLockLine(bool show, QPointF pointer = {});
    void ShowBesidePointer(QLabel& line, bool show, QPointF pointer);
    // Before each pointer message the arrow is put back unless the handler
    // chooses another shape.
    void BeginPointerEvent() { m_cursorChosen = false; }
    void EndPointerEvent();
    template <typename Handler>
    void PointerEvent(QMouseEvent* event, bool insideOnly, Handler&& handle);

    OverlayStage& m_stage;
    QtCursors m_cursors;
    QTimer m_handlesTimer;
    std::unique_ptr<IDialogs> m_ownDialogs;
    IDialogs* m_dialogs;
    bool m_cursorChosen = false;
    bool m_locked = false;
    bool m_shownLost = false;  // TrackingLost when the last paint told it
    UndoSteps m_steps;
    // The opacity, zoom and angle when the last paint ended, after
    // tracking's moves: a paint that finds them changed shows the line.
    struct ShownValues {
        uint8_t alpha = 0;
        float zoom = 0, angle = 0;
        friend bool operator==(const ShownValues&, const ShownValues&) = default;
    };
    static ShownValues ValuesOf(const OverlayStage& stage) { return {stage.m_byAlpha, stage.m_fZoom, stage.m_fAngle}; }
    ShownValues m_shownValues;
    QLabel* m_valueLine = nullptr;   // a child of the view
    QLabel* m_lockLine = nullptr;    // a child of the view
    QLabel* m_cornerLine = nullptr;  // why a fit corner is held, beside the pointer
    QTimer m_valueLineTimer;
    std::function<void(QMenu&, QAction*)> m_extendContextMenu;
    bool m_frameAwaitsFlush = false;            // statistics: a new frame was painted, not yet flushed
    std::optional<CompositeInputs> m_composed;  // the inputs of the picture in the back buffer
    std::function<void()> m_beforeComposite;
    std::unique_ptr<QtTextPainter> m_textPainter;  // the composite's texts
    // Large overlay builds, off this thread.
    std::unique_ptr<OverlayBuildWorker> m_builder;
    // The tracking search, off the paint; last, so that it stops first.
    std::unique_ptr<TrackingWorker> m_tracker;
};

// Key-state flags (MK_*) of a Qt mouse event.
uint32_t KeyStateFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
