/*
 * Turns the stage's current camera frame and overlay into one finished picture, in two steps.
 * CleanFrameTaker copies the frame into a recycled 32-bit image and gathers the overlay and its
 * placement into a job. CleanComposer then reads only that job, and blends the overlay either
 * straight into the camera copy or into a separate picture of the view's size. Images circulate
 * through ImageRecycler, whose mutex-guarded shelf is what the threads share.
 */
#include "output/CleanOutput.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <utility>
#include <vector>

#include "common/ThreadAnnotations.h"
#include "image/Blend.h"
#include "image/Fill.h"
#include "image/PixelConvert.h"
#include "image/Stretch.h"
#include "view/Composite.h"

namespace {
// Images kept for reuse beyond those in use: a frame waiting, one composing
// and those an output still holds come back here.
constexpr size_t kKeptImages = 4;
// Farther than any frame from its origin: an overlay mapped beyond is off it.
constexpr double kFarInFrame = double{1 << 30};

// An image's pixels as OpenCV sees them, in storage order.
cv::Mat MatOf(const CImage& image) {
    // The Mat borrows the image's storage without copying, so the image must outlive it and must
    // have 32 bits per pixel to match CV_8UC4.
    return {image.GetHeight(), image.GetWidth(), CV_8UC4, const_cast<uint8_t*>(image.GetStorage()),
            static_cast<size_t>(image.Stride())};
}
}  // namespace

struct ImageRecycler::Shelf {
    Mutex mutex;
    std::vector<std::unique_ptr<CImage>> images GUARDED_BY(mutex);
};

ImageRecycler::ImageRecycler() : m_shelf(std::make_shared<Shelf>()) {}

std::shared_ptr<CImage> ImageRecycler::Get(int width, int height) {
    std::unique_ptr<CImage> image;
    {
        MutexLock lock(m_shelf->mutex);
        std::vector<std::unique_ptr<CImage>>& images = m_shelf->images;
        // Images of another size are freed, not put back, so a change of size empties the shelf of
        // old ones: with three 640x480 images shelved, a request for 1280x720 drops all three and
        // allocates below, after the lock is released.
        while (!image && !images.empty()) {
            image = std::move(images.back());
            images.pop_back();
            if (image->GetWidth() != width || image->GetHeight() != height) image.reset();  // another format's
        }
    }
    if (!image) {
        image = std::make_unique<CImage>();
        if (!image->Create(width, -height, 32, CImage::createUncleared)) return nullptr;
    }
    // The last holder, on whichever thread, puts it back; the shelf lives as
    // long as an image of it is out.
    return {image.release(), [shelf = m_shelf](CImage* back) {
                // Owning the image before locking means that a full shelf (four images) lets it be
                // deleted on return, after the mutex is unlocked.
                std::unique_ptr<CImage> owned(back);
                MutexLock lock(shelf->mutex);
                if (shelf->images.size() < kKeptImages) shelf->images.push_back(std::move(owned));
            }};
}

std::shared_ptr<const CImage> CleanFrameTaker::OverlayOf(const OverlayStage& stage) {
    const CImage& overlay = stage.m_imgOverlay;
    // As the view draws it: shown, with its scratch image, at an opacity.
    if (overlay.IsNull() || stage.m_bOverlayVisible != 1 || stage.m_imgOverlayWork.IsNull()) return nullptr;
    if (stage.m_byAlpha == 0) return nullptr;
    // A changed overlay gets a new copy instead of overwriting the old one, because jobs already
    // handed out may still be reading that on another thread. The record is cleared first, so a
    // failed Create cannot leave the old copy passing for the current one.
    if (overlay.Generation() != m_overlayGeneration) {
        m_overlay.reset();
        m_overlayGeneration = 0;
        auto copy = std::make_shared<CImage>();
        const uint32_t flags = (overlay.HasAlpha() ? CImage::createAlphaChannel : 0) | CImage::createUncleared;
        if (!copy->Create(overlay.GetWidth(), -overlay.GetHeight(), overlay.GetBPP(), flags)) return nullptr;
        CopyImage(*copy, 0, 0, overlay);
        m_overlay = std::move(copy);
        m_overlayGeneration = overlay.Generation();
    }
    return m_overlay;
}

// The job is written only after the checks and the camera copy have succeeded, so a false return
// leaves the caller's job as it was. A hidden or uncopyable overlay is no failure: the job then
// carries a null one.
bool CleanFrameTaker::Take(OverlayStage& stage, OutputSize size, int64_t clockNs, CleanFrameJob& job) {
    const CImage& frame = stage.m_frames.Current();
    if (frame.IsNull()) return false;
    if (size == OutputSize::View && stage.m_imgBack.IsNull()) return false;
    std::shared_ptr<CImage> camera = m_cameraCopies.Get(frame.GetWidth(), frame.GetHeight());
    if (!camera) return false;
    CopyImage(*camera, 0, 0, frame);  // every pixel, widened to 32 bits
    job = CleanFrameJob{};
    job.camera = std::move(camera);
    job.clockNs = clockNs;
    job.serial = stage.m_frames.CurrentSerial();
    job.overlay = OverlayOf(stage);
    job.overlayX = stage.m_nOverlayX;
    job.overlayY = stage.m_nOverlayY;
    job.alpha = stage.m_byAlpha;
    job.scaleX = stage.m_fScaleX;
    job.scaleY = stage.m_fScaleY;
    job.pictureLeft = stage.m_view.pictureLeft;
    job.pictureTop = stage.m_view.pictureTop;
    job.viewWidth = stage.m_imgBack.GetWidth();
    job.viewHeight = stage.m_imgBack.GetHeight();
    job.keepProportions = stage.m_view.keepProportions;
    job.size = size;
    return true;
}

// Takes the picture's corner off the view position, then divides by the display scale. With
// overlayX 110, pictureLeft 10 and scaleX 0.5, left is 200, and an overlay 200 wide covers 400
// frame pixels.
bool OverlayInFrame(const CleanFrameJob& job, int overlayWidth, int overlayHeight, FrameRect& rect) {
    const double sx = job.scaleX, sy = job.scaleY;
    if (!(sx > 0.0 && sy > 0.0 && std::isfinite(sx) && std::isfinite(sy))) return false;
    const double left = (static_cast<double>(job.overlayX) - job.pictureLeft) / sx;
    const double top = (static_cast<double>(job.overlayY) - job.pictureTop) / sy;
    const double w = overlayWidth / sx, h = overlayHeight / sy;
    // Must come before the rounding: a tiny scale gives values that do not fit int32_t, while
    // anything below 1 << 30 does.
    if (!(std::abs(left) < kFarInFrame && std::abs(top) < kFarInFrame && w < kFarInFrame && h < kFarInFrame)) {
        return false;
    }
    // A side that rounds to nothing, such as 1 pixel at scale 4 (0.25), is kept at 1 so that an
    // image can still be made.
    rect = {static_cast<int32_t>(std::lround(left)), static_cast<int32_t>(std::lround(top)),
            std::max<int32_t>(1, static_cast<int32_t>(std::lround(w))),
            std::max<int32_t>(1, static_cast<int32_t>(std::lround(h)))};
    const int64_t stride = CImage::StrideFor(32, rect.width);
    return stride >= 0 && stride * rect.height <= CImage::kMaxBytes;
}

const CImage* CleanComposer::Scaled(const std::shared_ptr<const CImage>& overlay, int width, int height) {
    // Comparing pointers is enough to recognise the overlay: m_scaledSource holds a reference, so
    // its address cannot be reused for another one. It is cleared before the rebuild and set again
    // only after the resize, so a failure never leaves a false match.
    if (m_scaledSource == overlay && m_scaled.GetWidth() == width && m_scaled.GetHeight() == height) return &m_scaled;
    m_scaledSource.reset();
    m_scaled.Destroy();
    const CImage& from = *overlay;
    const uint32_t flags = (from.HasAlpha() ? CImage::createAlphaChannel : 0) | CImage::createUncleared;
    // The scaled image takes the source's row order because MatOf shows rows as stored; differing
    // orders would turn the overlay upside down.
    if (from.GetBPP() != 32 || !m_scaled.Create(width, from.IsTopDown() ? -height : height, 32, flags)) return nullptr;
    // Premultiplied colours interpolate as the alpha does, so the blend of
    // the scaled overlay is that of the overlay seen at the frame's scale.
    // Averaging areas when shrinking keeps thin lines (the grid) from breaking.
    const bool shrinking = width <= from.GetWidth() && height <= from.GetHeight();
    cv::Mat to = MatOf(m_scaled);
    // The target already has the requested size and type, so cv::resize writes into m_scaled's
    // storage instead of allocating its own. If either side grows, interpolation is linear.
    cv::resize(MatOf(from), to, to.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    m_scaledSource = overlay;
    return &m_scaled;
}

void CleanComposer::BlendIntoFrame(CImage& frame, const CleanFrameJob& job, const ImageKernels& kernels) {
    if (!job.overlay || job.alpha == 0) return;
    const CImage& overlay = *job.overlay;
    FrameRect r;
    if (!OverlayInFrame(job, overlay.GetWidth(), overlay.GetHeight(), r)) return;
    // The sums are 64-bit because left and width can each come close to 1 << 30, and together pass
    // the range of int.
    if (r.left >= frame.GetWidth() || r.top >= frame.GetHeight() || int64_t{r.left} + r.width <= 0 ||
        int64_t{r.top} + r.height <= 0) {
        return;  // off the frame: nothing to scale
    }
    // At equal size the overlay is blended as it is, with no resampling and without disturbing the
    // cached scaled one.
    const bool sameSize = r.width == overlay.GetWidth() && r.height == overlay.GetHeight();
    const CImage* source = sameSize ? &overlay : Scaled(job.overlay, r.width, r.height);
    if (source != nullptr) AlphaBlendImage(frame, r.left, r.top, *source, job.alpha, nullptr, 0, kernels);
}

// Works in view pixels throughout, so the overlay needs no scaling here: only the camera frame is
// stretched, into its rectangle of the view.
std::shared_ptr<const CImage> CleanComposer::ComposeView(const CleanFrameJob& job, const ImageKernels& kernels) {
    if (job.viewWidth <= 0 || job.viewHeight <= 0) return nullptr;
    std::shared_ptr<CImage> picture = m_viewPictures.Get(job.viewWidth, job.viewHeight);
    if (!picture) return nullptr;
    const CImage& frame = *job.camera;
    const RECT r = CameraPictureRect(job.keepProportions, job.viewWidth, job.viewHeight, frame.GetWidth(),
                                     frame.GetHeight());
    // A recycled picture still holds an earlier frame's pixels. The fill covers what lies outside
    // the camera's rectangle and the stretch covers the inside.
    FillOutside(*picture, r, ColorRef{0, 0, 0});
    StretchImage(*picture, r.left, r.top, r.right - r.left, r.bottom - r.top, frame, kernels);
    if (job.overlay)
        AlphaBlendImage(*picture, job.overlayX, job.overlayY, *job.overlay, job.alpha, nullptr, 0, kernels);
    return picture;
}

// For the camera's size the blend writes into job.camera itself, so nobody else should be reading
// that image. If the overlay cannot be placed or scaled, the plain camera picture is still
// returned.
std::shared_ptr<const CImage> CleanComposer::Compose(CleanFrameJob job, const ImageKernels& kernels) {
    if (!job.camera || job.camera->IsNull()) return nullptr;
    if (job.size == OutputSize::View) return ComposeView(job, kernels);
    BlendIntoFrame(*job.camera, job, kernels);
    return std::move(job.camera);
}

// The taker and composer live for this call only, so nothing is cached between snapshots. If Take
// fails, out keeps its old picture; a later failure leaves it empty.
bool ComposeCleanOutput(OverlayStage& stage, OutputSize size, CImage& out) {
    CleanFrameTaker taker;
    CleanFrameJob job;
    if (!taker.Take(stage, size, stage.m_frames.CurrentClock(), job)) return false;
    CleanComposer composer;
    const std::shared_ptr<const CImage> picture = composer.Compose(std::move(job));
    out.Destroy();
    if (!picture || !out.Create(picture->GetWidth(), -picture->GetHeight(), 32, CImage::createUncleared)) return false;
    CopyImage(out, 0, 0, *picture);
    return true;
}
