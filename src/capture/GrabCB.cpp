#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/GrabImage.h"
#include "capture/OrientedRows.h"
#include "capture/YuvFrame.h"
#include "common/FrameStats.h"
#include "common/Simd.h"
#include "image/Draw.h"
#include "image/PixelRows.h"

bool CreateGrabImage(CameraSource& camera, int width, int height, int bpp) {
    ReleaseGrabImage(camera);
    camera.m_grabInfo = GrabInfo{};
    if ((bpp != 24 && bpp != 32) || !camera.m_imgGrab.Create(width, height, bpp)) return false;
    camera.m_grabInfo.biWidth = width;
    camera.m_grabInfo.biHeight = height;
    camera.m_grabInfo.biBitCount = static_cast<int16_t>(bpp);
    camera.m_grabInfo.biSizeImage = camera.m_imgGrab.GetStorageSize();
    camera.m_pGrabBits = camera.m_imgGrab.GetStorage();
    return true;
}

void ReleaseGrabImage(CameraSource& camera) {
    camera.m_pGrabBits = nullptr;
    camera.m_imgGrab.Destroy();
}

namespace {

MIRASOKU_TARGET_CLONES
void PackRowPlain(const uint8_t* s, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
}

#if defined(__x86_64__)
// Sixteen 4-byte pixels (64 bytes) to sixteen 3-byte ones (48 bytes) a step.
__attribute__((target("ssse3"))) void PackRowSsse3(const uint8_t* s, uint8_t* d, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16, s += 64, d += 48) {
        __m128i px[4];
        for (int i = 0; i < 4; ++i) px[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
        StoreSixteenBgr(px, d);
    }
    PackRowPlain(s, d, n - x);
}
#endif

void PackRow(const uint8_t* s, uint8_t* d, int n) {
#if defined(__x86_64__)
    if (HasSsse3()) {
        PackRowSsse3(s, d, n);
        return;
    }
#endif
    PackRowPlain(s, d, n);
}

}  // namespace

void CopyFrameToCamera(CImage& camera, const uint8_t* src, size_t length, size_t stride, int srcBytes,
                       uint32_t orientation) {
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
        else PackRow(src + at, dest + y * pitch, static_cast<int>(n));
    }
}

namespace {

// One copy per frame: straight into m_imgCamera while the view is not reading
// it; a frame that finds the view reading is left out. The grab image keeps the
// connected format's description; no frame passes through it.
template <class Copy>
void HandOff(SGrabCB& grab, Copy&& copy) {
    OverlayStage* stage = grab.m_pStage;
    if (stage == nullptr || grab.m_ppGrabBits == nullptr || *grab.m_ppGrabBits == nullptr) return;
    // One attempt only: while the view reads m_imgCamera this frame is left out.
    int32_t expected = FrameExchangeFree;
    if (!stage->m_nFrameExchange.compare_exchange_strong(expected, FrameExchangeCapture,
                                                        std::memory_order_acquire,
                                                        std::memory_order_relaxed)) {
        if (FrameStats* stats = FrameStats::Active()) stats->CountDropped();
        return;
    }
    copy(*stage, grab.m_nOrientation.load(std::memory_order_relaxed));
    stage->m_nFrameSerial.fetch_add(1, std::memory_order_relaxed);
    stage->m_nFrameClock = grab.m_nFrameClock;
    stage->m_nFrameExchange.store(FrameExchangeFree, std::memory_order_release);

    if (FrameStats* stats = FrameStats::Active()) stats->CountHandedOff();
    if (grab.m_requestRepaint) grab.m_requestRepaint();
}

}  // namespace

void SGrabCB::BufferCB(double /*SampleTime*/, const uint8_t* pBuffer, size_t BufferLen, size_t stride) {
    if (pBuffer == nullptr) return;
    // The camera image has the grab format's size: at most biSizeImage bytes of
    // a frame in that layout reach it.
    HandOff(*this, [&](OverlayStage& stage, uint32_t orientation) {
        CopyFrameToCamera(stage.m_imgCamera, pBuffer, BufferLen, stride, stage.m_grabInfo.biBitCount / 8,
                          orientation);
    });
}

void HandOffYuvFrame(SGrabCB& grab, const YuvPlanes& frame, const YuvMatrix& matrix) {
    HandOff(grab, [&](OverlayStage& stage, uint32_t orientation) {
        ConvertYuvToCamera(stage.m_imgCamera, frame, matrix, orientation);
    });
}
