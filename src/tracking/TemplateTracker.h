// Template tracking: the template cut under the overlay at each left release
// and its search in new camera frames.
#pragma once

#include <atomic>
#include <functional>

#include "common/Dialogs.h"
#include "image/Draw.h"
#include "stage/OverlayStage.h"
#include "tracking/FollowTracker.h"
#include "tracking/TemplateSearch.h"

inline constexpr char kLogTemplateUnset[] = "追跡画像設定不可\n";
inline constexpr char kMsgTemplateAllocFailed[] = "追跡画像用領域の確保に失敗しました";

// Cuts a new m_imgTemplate from the current camera frame under the overlay (the old one is
// always destroyed). Called by the view's left release when a camera frame and
// an overlay exist; may show a view-owned box.
void CaptureTemplate(OverlayStage& stage, IDialogs& dialogs);

// Copies the blue, green and red bytes of rect in src into dest, whose size
// must equal the rectangle's. False, with nothing copied, for an empty image,
// a size mismatch, a depth below 24 bits or a rectangle not inside src.
bool CopyRegion(const CImage& src, const RECT& rect, CImage& dest);

// The window the paint's tracking step searches, in frame pixels; false when
// the step does not run (it needs a camera frame, a visible overlay, a
// template, tracking state 1, a usable display scale and a live view, not a
// frozen one).
bool TrackingWindow(const OverlayStage& stage, RECT& search);

// Moves the overlay to a place found by the search (frame pixels).
void MoveOverlayToFound(OverlayStage& stage, const RECT& found);

// The follow method's pose (template pixel -> frame pixel) that lays the
// template's content under the overlay as it lies now: identity at the place
// the template was cut until the overlay is moved, turned or zoomed.
Similarity StartPose(const OverlayStage& stage);

// Places the overlay by a pose the follow method found: its centre where the
// pose takes the centre it had when the template was cut, turned and zoomed
// by the pose's turn and scale on top of the angle and zoom it had then.
// `rebuild` remakes the overlay when the angle or zoom changed by as much as
// it can show; a rebuild that fails brings back the angle and zoom before.
// A pose that is not finite, or whose turn or zoom no float holds, changes
// nothing; the centre is held within kCentreLimit.
void MoveOverlayToPose(OverlayStage& stage, const Similarity& pose, const std::function<bool(OverlayStage&)>& rebuild);

// The frame pixels FindTemplate(search, templ, frame, ...) can compare, inside
// the frame (empty when it compares none).
RECT SearchReach(const RECT& search, const CImage& templ, const CImage& frame);

// The paint's tracking step: runs only while a camera frame, a visible
// overlay, a template and tracking state 1 are all present; moves the overlay.
// Its search runs with `options` and the stage's hint.
void TrackOverlay(OverlayStage& stage, SearchOptions options = {});

// The tracking command's state change: off becomes on, on or paused becomes off.
void ToggleTracking(OverlayStage& stage);
