// Motion-JPEG camera frames decoded by libjpeg-turbo straight into the camera
// image: the decoder's own upsampling and colour conversion write the 24-bit
// blue, green, red rows in place, turned as the view's mirror and flip say,
// instead of handing out planes that a second pass converts. One decoder
// serves one thread at a time (the streaming thread keeps its own).
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/CaptureKernels.h"
#include "image/CImage.h"

class JpegFrameDecoder {
public:
    JpegFrameDecoder() = default;
    ~JpegFrameDecoder();
    JpegFrameDecoder(JpegFrameDecoder&& other) noexcept;
    JpegFrameDecoder& operator=(JpegFrameDecoder&& other) noexcept;
    JpegFrameDecoder(const JpegFrameDecoder&) = delete;
    JpegFrameDecoder& operator=(const JpegFrameDecoder&) = delete;

    // Decodes the JPEG frame of `length` bytes at `data` into `camera`, a
    // 24-bit image (bottom-up or top-down) created beforehand with the size
    // the format announced, turned as `orientation` (FrameOrientation flags)
    // says: the camera image's top row gets the frame's top row, or with
    // FrameFlipped its bottom one; FrameMirrored swaps left and right. The
    // colours are those of the JPEG's own matrix (BT.601, full range). Row
    // padding is never written, and no byte at or past data + length is read.
    //
    // Returns false, with the camera image untouched, for no data, a 24-bit
    // camera image missing, a frame whose header does not read, whose size
    // differs from the camera image's, whose colours are not YCbCr, RGB or
    // grey, or whose end-of-image marker is missing (a frame cut short).
    // Returns false too when the decoder meets corrupt data on the way (any
    // warning counts): then the camera image may hold rows of the refused
    // frame, which the caller must not hand on as a new one.
    // A mirrored frame's rows are turned by `kernels`.
    bool Decode(CImage& camera, const uint8_t* data, size_t length, uint32_t orientation,
                const CaptureKernels& kernels = ActiveKernels<CaptureKernels>());

private:
    void* m_handle = nullptr;  // the TurboJPEG decompressor, made at the first frame
};
