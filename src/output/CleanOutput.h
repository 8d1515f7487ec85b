// The clean output: the camera with the overlay as the user means it (at its
// opacity, keyed, fitted, with its grid and look), without the handles, the
// fit's corner marks, notices or hint texts. Recording, the time-lapse, the
// camera for other programs and, when chosen, the snapshot read it.
//
// A frame is taken in two steps: on the user-interface thread a plain copy of
// the camera frame and what the overlay needs (TakeCleanFrame), then, on the
// output's own thread, the overlay blended into it (CleanComposer), so that
// the window's thread pays no more than the copy.
#pragma once

#include <cstdint>
#include <memory>

#include "image/CImage.h"
#include "image/ImageKernels.h"
#include "stage/OverlayStage.h"

// The output picture's size: the camera frame's (the default), or the view's.
enum class OutputSize : int32_t { Camera = 0, View = 1 };

// One frame of the clean output as taken on the user-interface thread.
struct CleanFrameJob {
    // The camera frame as shown (mirror and flip applied), 32-bit with the
    // top row first, at the frame's size; the fourth byte is not part of the
    // picture.
    std::shared_ptr<CImage> camera;
    int64_t clockNs = 0;  // when the frame left the decoder; the paint's time while frozen
    uint64_t serial = 0;  // the camera frame's number
    // The overlay as built (premultiplied colours), shared until it changes;
    // null while there is none or it is hidden.
    std::shared_ptr<const CImage> overlay;
    int32_t overlayX = 0, overlayY = 0;  // its top-left corner in view pixels
    uint8_t alpha = 0;                   // its opacity
    // How view pixels map onto frame pixels, and the view's size.
    float scaleX = 0, scaleY = 0;
    int32_t pictureLeft = 0, pictureTop = 0;
    int32_t viewWidth = 0, viewHeight = 0;
    bool keepProportions = false;
    OutputSize size = OutputSize::Camera;
};

// Images handed out for one frame each and taken back when their last holder
// lets go, on any thread, so that a picture a frame reuses the storage of one
// nobody holds any more instead of allocating anew.
class ImageRecycler {
public:
    ImageRecycler();
    // A 32-bit top-down image of width x height, its pixels unset; null when
    // it cannot be made.
    std::shared_ptr<CImage> Get(int width, int height);

private:
    struct Shelf;  // the images back from their holders
    std::shared_ptr<Shelf> m_shelf;
};

// Takes clean frames on the user-interface thread. It keeps its copy of the
// overlay, made anew only when the overlay changes, and reuses the camera
// copies that nobody holds any more.
class CleanFrameTaker {
public:
    // False without a camera frame, or for the view's size without a view.
    bool Take(OverlayStage& stage, OutputSize size, int64_t clockNs, CleanFrameJob& job);

private:
    // The overlay as the clean output shows it: null while hidden.
    std::shared_ptr<const CImage> OverlayOf(const OverlayStage& stage);

    std::shared_ptr<const CImage> m_overlay;  // a top-down copy of the stage's overlay
    uint64_t m_overlayGeneration = 0;         // the overlay's generation it was copied from
    ImageRecycler m_cameraCopies;
};

// Composes taken frames on one thread at a time. It keeps the overlay scaled
// to the camera frame, made anew only when the overlay or the scale changes.
class CleanComposer {
public:
    // The finished picture, 32-bit with the top row first, of the output's
    // size (the camera frame's or the view's); null when it cannot be made.
    // For the camera's size the job's camera copy becomes the picture.
    std::shared_ptr<const CImage> Compose(CleanFrameJob job,
                                          const ImageKernels& kernels = ActiveKernels<ImageKernels>());

private:
    std::shared_ptr<const CImage> ComposeView(const CleanFrameJob& job, const ImageKernels& kernels);
    void BlendIntoFrame(CImage& frame, const CleanFrameJob& job, const ImageKernels& kernels);
    // The overlay at width x height, made anew only for another overlay or size.
    const CImage* Scaled(const std::shared_ptr<const CImage>& overlay, int width, int height);

    // The composing thread's alone.
    std::shared_ptr<const CImage> m_scaledSource;  // the overlay m_scaled was made from
    CImage m_scaled;                               // that overlay in frame pixels
    ImageRecycler m_viewPictures;                  // the pictures of the view's size
};

// Where the overlay of a job lies in camera frame pixels: its view rectangle
// mapped through the display scale, to the nearest pixel. False when the
// scale is unknown or the overlay would not fit an image.
struct FrameRect {
    int32_t left = 0, top = 0, width = 0, height = 0;
};
bool OverlayInFrame(const CleanFrameJob& job, int overlayWidth, int overlayHeight, FrameRect& rect);

// Both steps at once on the user-interface thread, for a snapshot: false
// without a camera frame.
bool ComposeCleanOutput(OverlayStage& stage, OutputSize size, CImage& out);
