// The view's size handling and composite painting, free of any window system:
// the window layer calls these and copies m_imgBack to the screen.
#pragma once

#include "image/Draw.h"
#include "stage/FrameExchange.h"
#include "stage/OverlayStage.h"

inline constexpr char kTextNoCamera[] = "カメラ映像がありません";
inline constexpr char kTextNoPicture[] = "重ねる画像がありません";

// Handle rectangles in overlay pixels, in drawing order.
enum HandleIndex { HandleCentre = 0, HandleTopLeft, HandleTopRight, HandleBottomLeft, HandleBottomRight };
inline constexpr int kHandleCount = 5;

// Fills the five handle rectangles from the size of m_imgOverlay; false when
// there is no overlay.
bool GetHandleRects(const OverlayStage& stage, RECT rects[kHandleCount]);

// The size handler's work for a client area of w x h device pixels: display
// scale from the camera frame, back buffer re-created (empty when w or h is 0).
void ResizeView(OverlayStage& stage, int w, int h);

// Recomputes the display scale from the back buffer and the camera frame.
void UpdateDisplayScale(OverlayStage& stage, int clientW, int clientH);

// Composes the whole picture into m_imgBack: black fill, camera frame stretched
// over it, missing-picture texts, overlay with its handles blended at its place.
// Does nothing while m_imgBack is empty.
void PaintComposite(OverlayStage& stage);
