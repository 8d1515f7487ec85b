// The connected frame format and the hand-off of each frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/YuvFrame.h"
#include "stage/CameraSource.h"

// Sets m_grabInfo for frames of width x height (a negative height for top-down
// rows) with bpp bits a pixel: 24 (blue, green, red) or 32 (blue, green, red,
// unused), and tells the hand-off their depth. False, with no format
// connected, for another depth or a frame larger than an image may be. Only
// while no frame source runs.
bool ConnectGrabFormat(CameraSource& camera, int width, int height, int bpp = 24);

// The hand-off copy: a frame of 24- or 32-bit pixels (srcBytes 3 or 4), rows
// `stride` bytes apart (0: rows of the connected format, padded to 4 bytes),
// into the 24-bit camera image, row for row in storage order. Reads at most
// `length` bytes and writes only pixels, never row padding. The picture is
// turned on the way as `orientation` (FrameOrientation flags) says; the rows
// as delivered run `kernels`.
void CopyFrameToCamera(CImage& camera, const uint8_t* src, size_t length, size_t stride, int srcBytes,
                       uint32_t orientation = 0, const CaptureKernels& kernels = ActiveKernels<CaptureKernels>());

// The frame source calls this once per frame on its streaming thread: copies
// at most one frame's worth (24- or 32-bit pixels, as grab.m_nBitCount says)
// into a free image of grab.m_pFrames, publishes it as the newest and asks for
// a repaint. Never waits. `stride` is the distance in bytes between the
// frame's rows (top row first when the frames are top-down), or 0 when the
// rows are padded to 4 bytes as in the connected format. False when the frame
// was refused (too short to fill the image).
bool BufferCB(SGrabCB& grab, const uint8_t* pBuffer, size_t BufferLen, size_t stride = 0);

// The hand-off of a frame in 4:2:0 planes: as BufferCB, with the
// frame converted into the camera image (ConvertYuvToCamera) as it is copied.
bool HandOffYuvFrame(SGrabCB& grab, const YuvPlanes& frame, const YuvMatrix& matrix);

// The hand-off of a Motion-JPEG frame of `length` bytes: decoded straight into
// the camera image, turned on the way. A frame that does not decode whole
// (corrupt, cut short, of another size than the format's) is skipped and
// counted as dropped; the view never sees any of it. False for such a frame.
class JpegFrameDecoder;
bool HandOffJpegFrame(SGrabCB& grab, JpegFrameDecoder& decoder, const uint8_t* data, size_t length);

// No format connected: the hand-off passes no frame on. Only while no frame
// source runs.
void ReleaseGrabFormat(CameraSource& camera);
