// Direct manipulation of the overlay with the mouse and the wheel: hit test,
// drags, fading, handles and the context menu's forwarding, as plain functions
// on the stage record. The window layer turns its events into these calls and
// carries out what they ask through IViewHost.
#pragma once

#include <cstdint>

#include "common/Dialogs.h"
#include "stage/OverlayStage.h"
#include "view/UndoSteps.h"

class OverlayBuildWorker;

// Commands of the main frame.
enum FrameCommand : int {
    ID_CAMERA_START = 32773,
    ID_PICTURE_OPEN = 32774,
    ID_OVERLAY_TOGGLE = 32776,
    ID_TRACKING_TOGGLE = 32786,
    ID_PARAMETER_RESET = 32790,
    ID_SNAPSHOT_SAVE = 32794,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

// Items of the view's context menu; each is forwarded to the frame.
enum ContextCommand : int {
    ID_CONTEXT_CAMERA = 32779,
    ID_CONTEXT_PICTURE = 32780,
    ID_CONTEXT_OVERLAY = 32782,
    ID_CONTEXT_EXIT = 32784,
    ID_CONTEXT_TRACKING = 32788,
    ID_CONTEXT_RESET = 32792,
    ID_CONTEXT_SAVE = 32796,
};

// Key-state flags of a pointer event.
enum KeyStateFlag : uint32_t {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_XBUTTON1 = 0x0020,
    MK_XBUTTON2 = 0x0040,
};

inline constexpr int kHandlesTimerId = 1;
inline constexpr int kHandlesTimerPeriodMs = 3000;
inline constexpr float kZoomStep = 0.005f;  // per pixel of horizontal motion
inline constexpr int kWheelDivisor = 30;
inline constexpr int kKeyZoomPixels = 10;  // a zoom key acts as a 10-pixel zoom drag
// What Page Up and Page Down add to the opacity and take from it: a
// sixteenth of its range, or one with Shift.
inline constexpr int kFadeKeyStep = 16;
inline constexpr int kFadeKeyFineStep = 1;

// The standard editing commands that take a step back and forward again.
enum UndoCommand : int {
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
};

// The pointer shapes the handlers ask for: west-east sizing, four-way move
// and rotation; None leaves the pointer as it is. The window layer draws them.
enum class CursorShape { None, SizeWE, Move, Rotate };

// What the handlers ask of the window that shows the view.
class IViewHost {
public:
    virtual ~IViewHost() = default;
    // Marks the whole view for repainting, without erasing.
    virtual void InvalidateView() = 0;
    // Repaints what is marked, before returning.
    virtual void UpdateView() = 0;
    // Makes the shape (never None) the pointer's at once.
    virtual void SetCursorShape(CursorShape shape) = 0;
    // Starts the handles timer, restarting its countdown if it runs.
    virtual void StartHandlesTimer() = 0;
    // Queues a command, or a close, for the main frame.
    virtual void PostFrameCommand(int id) = 0;
    virtual void PostFrameClose() = 0;
    // Shows the context menu with its top-left corner at the client point and
    // returns the chosen item's id, or 0 when the menu closed without a choice.
    virtual int TrackContextMenu(int x, int y) = 0;
    // Boxes for the overlay builder and the template capture.
    virtual IDialogs& Dialogs() = 0;
    // Where large overlay builds go (the view's worker), or none: every
    // build at once.
    virtual OverlayBuildWorker* BuildWorker() { return nullptr; }
    // Where the user's steps are kept for undo; none (null) keeps none.
    virtual UndoSteps* Steps() { return nullptr; }
};

// HitZone of a client point: -1 no overlay, 0 outside, 1 body, 2 corner
// handle, 3 centre box. Edges are outside; a handle edge inside the centre
// box counts as the box.
int HitTestOverlay(const OverlayStage& stage, int x, int y);

// Angle of the client point about the overlay's centre, atan2(dy, dx) in
// double rounded to float; grows clockwise on screen.
float PointerAngle(const OverlayStage& stage, int x, int y);

// The pointer shape for a zone and the current drag mode.
CursorShape ChooseCursor(const OverlayStage& stage, int zone);

// Event handlers. Positions are client device pixels. For undo, a press (or
// the double click) begins a step that the release ends, so a whole drag is
// one step; a turn of the wheel is one, joined with the turns right before.
void OnLButtonDown(OverlayStage& stage, IViewHost& host, int x, int y);
void OnMouseMove(OverlayStage& stage, IViewHost& host, uint32_t flags, int x, int y);
void OnLButtonDblClk(OverlayStage& stage, IViewHost& host, int x, int y);
void OnLButtonUp(OverlayStage& stage, IViewHost& host);
void OnMouseWheel(OverlayStage& stage, IViewHost& host, int16_t delta);
void OnRButtonDown(OverlayStage& stage, IViewHost& host);
void OnRButtonUp(OverlayStage& stage, IViewHost& host, int x, int y);

// A context-menu item: posts the frame's command (or a close). False for an
// id that is not a context item.
bool OnContextCommand(IViewHost& host, int id);
// The main menu's command that a context-menu item stands for (ID_APP_EXIT for
// "終了"); 0 for an id that is not a context item.
int FrameCommandOfContextItem(int id);

// Shows the handles and restarts the timer that hides them.
void ShowHandles(OverlayStage& stage, IViewHost& host);
// The handles timer fired: id 1 hides the handles.
void OnTimer(OverlayStage& stage, uintptr_t id);

// Keyboard steps on a shown overlay, each through the same stage updates as
// the matching mouse gesture followed by a release: the overlay moved, zoomed
// (as a zoom drag of `pixels` sideways; about the middle of its part in the
// view while its centre lies outside the view) or turned (counter-clockwise
// for a positive angle), rebuilt, repainted, a fresh template taken and the
// handles shown. The fade adds `step` to the opacity (takes it away when
// negative) and stops at 0 and 255, where the wheel wraps around. Each is a
// step of its own for undo.
void OnKeyMove(OverlayStage& stage, IViewHost& host, int dx, int dy);
void OnKeyZoom(OverlayStage& stage, IViewHost& host, int pixels);
void OnKeyRotate(OverlayStage& stage, IViewHost& host, double degrees);
void OnKeyFade(OverlayStage& stage, IViewHost& host, int step);

// Fit to the view: the overlay zoomed and placed so that the whole picture,
// as turned and fitted, shows centred in the view, then rebuilt, repainted,
// a fresh template taken and the handles shown, as a key step does. A
// hidden overlay is fitted too, as the reset places it. Nothing without an
// overlay and its picture, or without a view.
void OnFitToView(OverlayStage& stage, IViewHost& host);

// Undo and redo of the host's steps: the overlay's value before the last
// step (after the last undo) put back, rebuilt where its shape differs, a
// fresh template taken at its place, so that tracking follows it from
// there, and the handles shown. False when there was no step, or when its
// overlay could not be built (its box shown, the step kept).
bool OnUndo(OverlayStage& stage, IViewHost& host);
bool OnRedo(OverlayStage& stage, IViewHost& host);
