#include <algorithm>
#include <cstring>

#include "capture/GrabImage.h"
#include "common/FrameStats.h"
#include "image/Draw.h"

bool CreateGrabImage(CameraSource& camera, int width, int height) {
    ReleaseGrabImage(camera);
    camera.m_grabInfo = GrabInfo{};
    if (!camera.m_imgGrab.Create(width, height, 24)) return false;
    camera.m_grabInfo.biWidth = width;
    camera.m_grabInfo.biHeight = height;
    camera.m_grabInfo.biBitCount = 24;
    camera.m_grabInfo.biSizeImage = camera.m_imgGrab.GetStorageSize();
    camera.m_pGrabBits = camera.m_imgGrab.GetStorage();
    return true;
}

void ReleaseGrabImage(CameraSource& camera) {
    camera.m_pGrabBits = nullptr;
    camera.m_imgGrab.Destroy();
}

namespace {
// Copies a frame into grab storage of `rows` rows of `pitch` bytes, never more
// than `limit` bytes in all. Rows laid out like the grab image go in one copy;
// any other stride row by row, each row cut to the shorter of the two.
void CopyFrame(uint8_t* dest, size_t limit, size_t pitch, size_t rows, const uint8_t* src,
               size_t length, size_t stride) {
    if (stride == 0 || stride == pitch) {
        std::memcpy(dest, src, std::min(length, limit));
        return;
    }
    const size_t rowBytes = std::min(stride, pitch);
    for (size_t y = 0; y < rows; ++y) {
        const size_t from = y * stride, to = y * pitch;
        if (from >= length || to >= limit) break;
        std::memcpy(dest + to, src + from, std::min({rowBytes, length - from, limit - to}));
    }
}
}  // namespace

void SGrabCB::BufferCB(double /*SampleTime*/, const uint8_t* pBuffer, size_t BufferLen, size_t stride) {
    OverlayStage* stage = m_pStage;
    if (stage == nullptr || m_ppGrabBits == nullptr || *m_ppGrabBits == nullptr || pBuffer == nullptr) {
        return;
    }
    CImage& grab = stage->m_imgGrab;
    const size_t limit = static_cast<size_t>(
        std::clamp<int64_t>(stage->m_grabInfo.biSizeImage, 0, grab.GetStorageSize()));
    CopyFrame(*m_ppGrabBits, limit, static_cast<size_t>(grab.Stride()),
              static_cast<size_t>(grab.GetHeight()), pBuffer, BufferLen, stride);

    // One attempt only: while the view reads m_imgCamera this frame is left out.
    int32_t expected = FrameExchangeFree;
    if (!stage->m_nFrameExchange.compare_exchange_strong(expected, FrameExchangeCapture,
                                                        std::memory_order_acquire,
                                                        std::memory_order_relaxed)) {
        if (FrameStats* stats = FrameStats::Active()) stats->CountDropped();
        return;
    }
    CImageDC* dc = stage->m_imgCamera.GetDC();
    grab.BitBlt(dc, 0, 0);
    stage->m_imgCamera.ReleaseDC();
    ++stage->m_nFrameSerial;
    stage->m_nFrameClock = m_nFrameClock;
    stage->m_nFrameExchange.store(FrameExchangeFree, std::memory_order_release);

    if (FrameStats* stats = FrameStats::Active()) stats->CountHandedOff();
    if (m_requestRepaint) m_requestRepaint();
}
