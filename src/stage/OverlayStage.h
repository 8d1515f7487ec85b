// The one record of program state, its value tables and the cursor set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/CImage.h"
#include "stage/CameraFrames.h"
#include "stage/FrameSource.h"

class FrameStats;
class Log;
class OverlayBuildWorker;

enum DragMode : int32_t { DragNone = 0, DragMove = 1, DragRotate = 2, DragZoom = 3, DragFitCorner = 4 };

enum TrackingState : int32_t { TrackingOff = 0, TrackingOn = 1, TrackingPaused = 2 };

// How the tracking step finds the template again. Exact: the subsampled
// brute-force search, every result equal to the plain loop's (the default).
// Follow: registration of each frame against the template (translation, turn
// and scale), made for flat, noisy content such as a drawing on paper.
enum TrackingMethod : int32_t { TrackingExact = 0, TrackingFollow = 1 };

// Where the template was cut and how the overlay lay then: the follow
// method places, turns and zooms the overlay relative to this.
struct TemplatePose {
    int32_t left = 0, top = 0;        // the template's top-left pixel in the frame
    double centreX = 0, centreY = 0;  // the overlay's centre, frame pixels
    float angle = 0.0f, zoom = 1.0f;  // m_fAngle and m_fZoom
};

// Where the last exact search found the template. The next search scores
// that place first, for a close bound from the start; it changes how soon
// other places are dropped, never the place found.
struct SearchHint {
    bool valid = false;
    int32_t left = 0, top = 0;
};

// The perspective fit: where the picture's corners lie (top-left, top-right,
// bottom-right, bottom-left), in picture pixels before the zoom and the
// rotation. The picture is warped by the homography that takes its rectangle
// onto them. Inactive, the picture keeps its rectangle.
struct CornerFit {
    bool active = false;
    double x[4] = {}, y[4] = {};
    friend bool operator==(const CornerFit&, const CornerFit&) = default;
};

// How the overlay shows its picture: as it is, as line art to trace, in grey.
enum PictureLook : int32_t { PictureLookColour = 0, PictureLookLines = 1, PictureLookGrey = 2 };

enum HitZone : int32_t {
    HitNoOverlay = -1,
    HitOutside = 0,
    HitBody = 1,
    HitRotate = 2,
    HitZoom = 3,
    HitFitCorner = 4,
};

// The connected frame size of the capture source (a bitmap header's fields);
// its depth is SGrabCB::m_nBitCount.
struct GrabInfo {
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative for a top-down source
};

// Frame-grab callback: the frame source calls BufferCB once per frame on its
// streaming thread. Every member but m_nFrameClock and m_nOrientation is set
// only while no source runs.
class SGrabCB {
public:
    // Copies at most one frame's worth (24- or 32-bit pixels, as m_nBitCount
    // says) into a free image of m_pFrames, publishes it as the newest and
    // asks for a repaint. Never waits. `stride` is the distance in bytes
    // between the frame's rows (top row first when the frames are top-down),
    // or 0 when the rows are padded to 4 bytes as in the connected format.
    // False when the frame was refused (too short to fill the image).
    bool BufferCB(const uint8_t* pBuffer, size_t BufferLen, size_t stride = 0);

    CameraFrames* m_pFrames = nullptr;       // where frames go; none while no format is connected
    int16_t m_nBitCount = 0;                 // bits a pixel of the frames delivered to BufferCB
    std::function<void()> m_requestRepaint;  // marks the view for repainting; must not block
    FrameStats* m_pStats = nullptr;          // counts handed-off and dropped frames; none while off
    int64_t m_nFrameClock = 0;               // when the next frame left the decoder (steady ns, 0 unknown)
    // FrameOrientation flags: how each frame is turned as it is copied; may
    // change while a source runs, taking effect from the next frame.
    std::atomic<uint32_t> m_nOrientation{0};
};

// The capture part of the stage: the running frame source and its frames.
// Only m_frames and m_grabCB are reached from the streaming thread, each by
// its own rules; the rest belongs to the user-interface thread.
struct CameraSource {
    GrabInfo m_grabInfo;                     // the connected format; all zero while none is
    int32_t m_nDevice = 0;                   // index of the video device to open
    CameraFrames m_frames;                   // the camera's frames, made for the connected format
    std::unique_ptr<IFrameSource> m_pGraph;  // the frame source, made and released by the capture command
    SGrabCB m_grabCB;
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
             {&m_imgBack, &m_imgPicture, &m_imgOverlay, &m_imgOverlayWork, &m_imgTemplate, &m_imgPictureLook}) {
            image->SetAllocator(allocator);
        }
    }

    // The frame the last paint showed.
    uint64_t m_nShownSerial = 0;
    int64_t m_nShownClock = 0;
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
    // A picture opened (or pasted) starts fully opaque rather than at the
    // opacity shown before.
    bool m_bOpenOpaque = false;
    int32_t m_nAnchorX = 0;
    int32_t m_nAnchorY = 0;
    int32_t m_nDragMode = DragNone;
    int32_t m_nTracking = TrackingOff;
    int32_t m_nTrackingMethod = TrackingExact;
    TemplatePose m_templatePose;  // set with each new m_imgTemplate
    SearchHint m_searchHint;      // the paint's own searches
    bool m_bHandles = false;
    // Each handle frame drawn with a dark line on its outside as well, so
    // that it shows on light pictures too.
    bool m_bHandlesEmphasised = false;
    // The picture turned over, left for right and top for bottom, before the
    // builder zooms and rotates it.
    bool m_bPictureMirrored = false;
    bool m_bPictureFlipped = false;
    // A grid over the picture, its lines dividing the longer side into
    // m_nGridDivisions (4, 8 or 16) equal parts.
    bool m_bGrid = false;
    int32_t m_nGridDivisions = 4;
    // The picture's look, the line art's colour (0 red, 1 blue, 2 green), and
    // the picture made for a look other than colour, with the picture's
    // generation, look and colour it was made for (0: none).
    int32_t m_nPictureLook = PictureLookColour;
    int32_t m_nStencilColour = 0;
    CImage m_imgPictureLook;
    uint64_t m_nPictureLookKey = 0;
    // The perspective fit, whether its corners are shown to be dragged, and
    // the corner a drag moves.
    CornerFit m_fit;
    bool m_bFitting = false;
    int32_t m_nFitCorner = 0;
    double m_dRotateRef = 0.0;
    // The current gesture (a press and its drag, or a key) had a shape
    // refused and showed why: further refusals in it show nothing.
    bool m_bGestureRefused = false;
    // Overlay builds that succeeded: a command that has another command build
    // the overlay tells from it whether that build succeeded.
    uint32_t m_nOverlayBuilds = 0;
    // Where large builds go (the view's), or none: every build at once.
    OverlayBuildWorker* m_pBuildWorker = nullptr;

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
// How far from the client's origin, either way, a centre computed from a
// pose or a scale may lie: far beyond any screen, with room for any
// overlay's half side and the sums the view makes with its place.
inline constexpr int32_t kCentreLimit = 1 << 30;
inline void PlaceCentreAt(OverlayStage& stage, ClientPoint centre) {
    stage.m_nOverlayX = centre.x - stage.m_imgOverlay.GetWidth() / 2;
    stage.m_nOverlayY = centre.y - stage.m_imgOverlay.GetHeight() / 2;
}
