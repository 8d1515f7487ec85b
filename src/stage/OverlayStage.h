// The one record of program state, its value tables and the cursor set.
#pragma once

#include <cstdint>
#include <memory>

#include "image/CImage.h"
#include "stage/CameraSource.h"
#include "stage/GestureState.h"
#include "stage/PictureTreatment.h"
#include "stage/TrackingRecord.h"
#include "stage/ViewState.h"

class FrameStats;
class Log;

enum DragMode : int32_t { DragNone = 0, DragMove = 1, DragRotate = 2, DragZoom = 3, DragFitCorner = 4 };

enum TrackingState : int32_t { TrackingOff = 0, TrackingOn = 1, TrackingPaused = 2 };

enum HitZone : int32_t {
    HitNoOverlay = -1,
    HitOutside = 0,
    HitBody = 1,
    HitRotate = 2,
    HitZoom = 3,
    HitFitCorner = 4,
};

// The user's overlay and the view's state, all on the user-interface thread.
struct OverlayStage : CameraSource {
    // Handed down by the stage's owner (the application object, or a test),
    // which keeps them alive as long as the stage: the diagnostic log and
    // the frame statistics, null for none; the allocator of the stage's
    // images and of the work images made for them, null for the plain heap,
    // set by SetImageAllocator.
    Log* m_pLog = nullptr;
    FrameStats* m_pStats = nullptr;
    ImageAllocator* m_pAllocator = nullptr;
    void SetImageAllocator(ImageAllocator* allocator) {
        m_pAllocator = allocator;
        m_frames.SetAllocator(allocator);
        for (CImage* image :
             {&m_imgBack, &m_imgPicture, &m_imgOverlay, &m_imgOverlayWork, &m_imgTemplate, &m_view.lookPicture}) {
            image->SetAllocator(allocator);
        }
    }

    CImage m_imgBack;
    CImage m_imgPicture;
    CImage m_imgOverlay;
    CImage m_imgOverlayWork;
    CImage m_imgTemplate;
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    int32_t m_nOverlayX = 0;
    int32_t m_nOverlayY = 0;
    int32_t m_bOverlayVisible = 1;
    float m_fZoom = 1.0f;
    float m_fAngle = 0.0f;
    uint8_t m_byAlpha = 50;
    int32_t m_nAnchorX = 0;
    int32_t m_nAnchorY = 0;
    int32_t m_nDragMode = DragNone;
    int32_t m_nTracking = TrackingOff;
    bool m_bHandles = false;
    double m_dRotateRef = 0.0;
    // The additions, each owned by its feature: the picture's treatment (the
    // overlay's shape with the fields above, stage/OverlayShape.h), the
    // manipulation's gesture, the tracking step's record and the view's own.
    PictureTreatment m_treatment;
    GestureState m_gesture;
    TrackingRecord m_tracking;
    ViewState m_view;

    OverlayStage() = default;
    OverlayStage(const OverlayStage&) = delete;
    OverlayStage& operator=(const OverlayStage&) = delete;
    // A frame source still running is stopped first, as it writes to the frames.
    ~OverlayStage() { m_pGraph.reset(); }
};

// A point in client pixels. CentreOf gives the overlay's centre, the point
// it turns and zooms about, which a build that changes its side keeps.
struct ClientPoint {
    int x = 0, y = 0;
};
inline ClientPoint CentreOf(const OverlayStage& stage) {
    return {stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2,
            stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2};
}
// Client pixels to camera frame pixels and back, through the display scale
// and the camera picture's place in the view.
inline double FrameXOf(const OverlayStage& stage, double clientX) {
    return (clientX - stage.m_view.pictureLeft) / double{stage.m_fScaleX};
}
inline double FrameYOf(const OverlayStage& stage, double clientY) {
    return (clientY - stage.m_view.pictureTop) / double{stage.m_fScaleY};
}
inline double ClientXOf(const OverlayStage& stage, double frameX) {
    return frameX * double{stage.m_fScaleX} + stage.m_view.pictureLeft;
}
inline double ClientYOf(const OverlayStage& stage, double frameY) {
    return frameY * double{stage.m_fScaleY} + stage.m_view.pictureTop;
}
// How far from the client's origin, either way, a centre computed from a
// pose or a scale may lie: far beyond any screen, with room for any
// overlay's half side and the sums the view makes with its place.
inline constexpr int32_t kCentreLimit = 1 << 30;
inline void PlaceCentreAt(OverlayStage& stage, ClientPoint centre) {
    stage.m_nOverlayX = centre.x - stage.m_imgOverlay.GetWidth() / 2;
    stage.m_nOverlayY = centre.y - stage.m_imgOverlay.GetHeight() / 2;
}
