#include "capture/JpegFrame.h"

#include <turbojpeg.h>

#include <climits>
#include <utility>

#include "capture/OrientedRows.h"

namespace {

// The accurate inverse DCT (TurboJPEG's default for decoding), chroma
// upsampled by repeating each sample, as the planar conversion does
// (ConvertYuvToCamera): the decoder then converts colours in the same pass as
// it upsamples, the cheapest way it has, and the picture stays within a level
// of the planar one. Its smooth upsampling puts 4 to 10% of the values more
// than 2 levels off (far more at colour edges), its fast inverse DCT about 8%.
// The decoder stops at the first warning, and a progressive frame with an
// unreasonable number of scans is refused instead of decoded slowly.
constexpr int kDecodeFlags = TJFLAG_FASTUPSAMPLE | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

// Whether the frame ends in an end-of-image marker, maybe followed by padding:
// a frame cut short on the way has none, and is refused before any of it is
// written. Only such frames are looked through to their start.
bool HasEndMarker(const uint8_t* data, size_t length) {
    for (size_t i = length; i >= 2; --i) {
        if (data[i - 1] == 0xD9 && data[i - 2] == 0xFF) return true;
    }
    return false;
}

}  // namespace

JpegFrameDecoder::~JpegFrameDecoder() {
    if (m_handle != nullptr) tjDestroy(m_handle);
}

JpegFrameDecoder::JpegFrameDecoder(JpegFrameDecoder&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

JpegFrameDecoder& JpegFrameDecoder::operator=(JpegFrameDecoder&& other) noexcept {
    if (this != &other) std::swap(m_handle, other.m_handle);
    return *this;
}

bool JpegFrameDecoder::Decode(CImage& camera, const uint8_t* data, size_t length, uint32_t orientation,
                              const CaptureKernels& kernels) {
    if (camera.IsNull() || camera.GetBPP() != 24 || data == nullptr || length == 0 || length > ULONG_MAX) {
        return false;
    }
    if (m_handle == nullptr && (m_handle = tjInitDecompress()) == nullptr) return false;
    // A decompressor that failed is not used again: after some errors in a
    // header (an unknown marker) it keeps failing on good frames.
    const auto fail = [this] {
        tjDestroy(m_handle);
        m_handle = nullptr;
        return false;
    };
    int width = 0, height = 0, subsampling = 0, colours = 0;
    if (tjDecompressHeader3(m_handle, data, static_cast<unsigned long>(length), &width, &height, &subsampling,
                            &colours) != 0) {
        return fail();
    }
    // A frame of another size than the format announced is not this stream's.
    if (width != camera.GetWidth() || height != camera.GetHeight()) return false;
    if (colours != TJCS_YCbCr && colours != TJCS_RGB && colours != TJCS_GRAY) return false;
    if (!HasEndMarker(data, length)) return false;

    // The decoder writes the frame's top row first in memory, or last with
    // TJFLAG_BOTTOMUP: upright in a bottom-up image, upside down in a top-down
    // one. A flip takes the other order.
    const bool flip = (orientation & FrameFlipped) != 0;
    int flags = kDecodeFlags;
    if (camera.IsTopDown() == flip) flags |= TJFLAG_BOTTOMUP;
    if (tjDecompress2(m_handle, data, static_cast<unsigned long>(length), camera.GetStorage(), width, camera.Stride(),
                      height, TJPF_BGR, flags) != 0) {
        return fail();  // an error, or a warning (corrupt data) that stopped it
    }
    // Mirrored on one thread: the rows are reversed at about the speed of a
    // copy, and OpenMP workers for it measured slower.
    if ((orientation & FrameMirrored) != 0 && width >= 2) {  // one pixel is its own mirror
        uint8_t* storage = camera.GetStorage();
        const size_t stride = static_cast<size_t>(camera.Stride());
        for (int y = 0; y < height; ++y) kernels.reverseRow(storage + static_cast<size_t>(y) * stride, size_t(width));
    }
    return true;
}
