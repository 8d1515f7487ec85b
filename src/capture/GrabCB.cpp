#include <algorithm>
#include <cstring>

#include "capture/GrabCB.h"
#include "capture/JpegFrame.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "common/FrameStats.h"
#include "image/Draw.h"

bool ConnectGrabFormat(CameraSource& camera, int width, int height, int bpp) {
    ReleaseGrabFormat(camera);
    const int64_t stride = CImage::StrideFor(bpp, width);
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    if ((bpp != 24 && bpp != 32) || width <= 0 || rows <= 0 || stride <= 0 || stride * rows > CImage::kMaxBytes) {
        return false;
    }
    camera.m_grabInfo.biWidth = width;
    camera.m_grabInfo.biHeight = height;
    camera.m_grabCB.m_nBitCount = static_cast<int16_t>(bpp);
    return true;
}

void ReleaseGrabFormat(CameraSource& camera) {
    camera.m_grabInfo = GrabInfo{};
    camera.m_grabCB.m_nBitCount = 0;
}

void CopyFrameToCamera(CImage& camera, const uint8_t* src, size_t length, size_t stride, int srcBytes,
                       uint32_t orientation, const CaptureKernels& kernels) {
    if (camera.IsNull() || camera.GetBPP() != 24 || src == nullptr || (srcBytes != 3 && srcBytes != 4)) return;
    const int w = camera.GetWidth();
    const size_t pitch = static_cast<size_t>(camera.Stride());
    const size_t rows = static_cast<size_t>(camera.GetHeight());
    const size_t from = stride != 0 ? stride : static_cast<size_t>(CImage::StrideFor(srcBytes * 8, w));
    uint8_t* dest = camera.GetStorage();
    if (orientation != FrameAsDelivered) {
        CopyOrientedRows(dest, pitch * rows, pitch, rows, size_t(w) * 3, src, length, from, orientation, srcBytes);
        return;
    }
    if (srcBytes == 3 && from == pitch) {  // the camera image's own layout: one copy
        std::memcpy(dest, src, std::min(length, pitch * rows));
        return;
    }
    const size_t rowBytes = size_t(w) * srcBytes;
    for (size_t y = 0; y < rows; ++y) {
        const size_t at = y * from;
        if (at >= length) break;
        const size_t n = std::min({rowBytes, from, length - at}) / srcBytes;  // whole pixels of this row only
        if (srcBytes == 3) std::memcpy(dest + y * pitch, src + at, n * 3);
        else kernels.packRow(src + at, dest + y * pitch, static_cast<int>(n));
    }
}

namespace {

// One copy per frame, straight into an image of the camera frames that no
// reader holds, which then becomes the newest. Frames are passed on only while
// a format is connected. `check` says when `copy` knows whether its frame is
// good; a frame it refuses is counted as dropped, and so is each frame that
// is never shown: one left out, or a newest one replaced unread.
template <class Copy>
bool HandOff(SGrabCB& grab, CameraFrames::FrameCheck check, Copy&& copy) {
    CameraFrames* frames = grab.m_pFrames;
    if (frames == nullptr || grab.m_nBitCount == 0) return true;
    FrameStats* stats = grab.m_pStats;
    CImage* image = frames->BeginFrame(check);
    if (image == nullptr) {
        // No images, or only the newest frame, unread, to write over, which a
        // frame that may fail half-written does not risk: this one goes
        // instead. A frozen view leaves it on purpose.
        if (stats != nullptr && !frames->Frozen()) stats->CountDropped();
        return true;
    }
    if (!copy(*image, grab.m_nOrientation.load(std::memory_order_relaxed))) {
        frames->AbandonFrame();
        if (stats != nullptr) stats->CountDropped();
        return false;
    }
    // A newest frame that no paint took is replaced: the camera delivered
    // faster than the screen shows.
    if (frames->PublishFrame(grab.m_nFrameClock) && stats != nullptr) stats->CountDropped();
    if (stats != nullptr) stats->CountHandedOff();
    if (grab.m_requestRepaint) grab.m_requestRepaint();
    return true;
}

}  // namespace

bool BufferCB(SGrabCB& grab, const uint8_t* pBuffer, size_t BufferLen, size_t stride) {
    if (pBuffer == nullptr) return false;
    // At most one frame of the connected format reaches the image; a frame
    // too short to fill it is skipped, as its image would keep pixels of an
    // older frame. That is known before a byte is written.
    return HandOff(grab, CameraFrames::FrameCheck::BeforeWriting, [&](CImage& image, uint32_t orientation) {
        const int bytes = grab.m_nBitCount / 8;
        const size_t rowBytes = size_t(image.GetWidth()) * bytes;
        const size_t from = stride != 0 ? stride
                                        : static_cast<size_t>(CImage::StrideFor(grab.m_nBitCount, image.GetWidth()));
        if (from < rowBytes || BufferLen < from * (size_t(image.GetHeight()) - 1) + rowBytes) return false;
        CopyFrameToCamera(image, pBuffer, BufferLen, stride, bytes, orientation);
        return true;
    });
}

bool HandOffYuvFrame(SGrabCB& grab, const YuvPlanes& frame, const YuvMatrix& matrix) {
    return HandOff(grab, CameraFrames::FrameCheck::BeforeWriting, [&](CImage& image, uint32_t orientation) {
        ConvertYuvToCamera(image, frame, matrix, orientation);
        return true;
    });
}

bool HandOffJpegFrame(SGrabCB& grab, JpegFrameDecoder& decoder, const uint8_t* data, size_t length) {
    // Corrupt data may stop the decoder after it wrote rows.
    return HandOff(grab, CameraFrames::FrameCheck::WhileWriting, [&](CImage& image, uint32_t orientation) {
        if (!decoder.Decode(image, data, length, orientation)) return false;
        // The frame leaves the decoder here, inside the hand-off.
        if (grab.m_pStats != nullptr) grab.m_nFrameClock = FrameStats::NowNs();
        return true;
    });
}
