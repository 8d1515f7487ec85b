#include "capture/JpegFrame.h"

#include <turbojpeg.h>

#include <climits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/OrientedRows.h"
#include "common/Simd.h"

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

MIRASOKU_TARGET_CLONES
void SwapPixelsPlain(uint8_t* a, uint8_t* b) {
    // a: the first pixel of a stretch, b: its last; the stretch reversed.
    for (; a < b; a += 3, b -= 3) {
        const uint8_t p0 = a[0], p1 = a[1], p2 = a[2];
        a[0] = b[0], a[1] = b[1], a[2] = b[2];
        b[0] = p0, b[1] = p1, b[2] = p2;
    }
}

#if defined(__x86_64__)
// Shuffle masks that reverse the order of sixteen 3-byte pixels held in three
// registers: bytes[k][r] picks the bytes of output register k that come from
// input register r (the others are cleared).
struct ReverseMasks {
    alignas(16) int8_t bytes[3][3][16];
};
constexpr ReverseMasks MakeReverseMasks() {
    ReverseMasks m{};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r) {
            for (int j = 0; j < 16; ++j) {
                const int out = 16 * k + j, in = 3 * (15 - out / 3) + out % 3;
                m.bytes[k][r][j] = in / 16 == r ? static_cast<int8_t>(in % 16) : int8_t{-128};
            }
        }
    }
    return m;
}
constexpr ReverseMasks kReverse = MakeReverseMasks();

__attribute__((target("ssse3"))) inline __m128i Pick(__m128i in, int k, int r) {
    return _mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kReverse.bytes[k][r])));
}

// Sixteen pixels (48 bytes) at p read, in reverse order. The first output
// register takes bytes 30 to 47, the second 15 to 32, the last 0 to 17.
__attribute__((target("ssse3"))) inline void LoadReversed(const uint8_t* p, __m128i out[3]) {
    const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    out[0] = _mm_or_si128(Pick(in1, 0, 1), Pick(in2, 0, 2));
    out[1] = _mm_or_si128(_mm_or_si128(Pick(in0, 1, 0), Pick(in1, 1, 1)), Pick(in2, 1, 2));
    out[2] = _mm_or_si128(Pick(in0, 2, 0), Pick(in1, 2, 1));
}

__attribute__((target("ssse3"))) inline void Store48(uint8_t* p, const __m128i v[3]) {
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), v[k]);
}

// Sixteen pixels from each end a step, each group reversed and put at the
// other end; what is left in the middle, pixel by pixel.
__attribute__((target("ssse3"))) void ReverseRowSsse3(uint8_t* row, size_t n) {
    uint8_t* a = row;
    uint8_t* b = row + n * 3;  // one past the stretch still to reverse
    for (; b - a >= 96; a += 48, b -= 48) {
        __m128i left[3], right[3];
        LoadReversed(a, left);
        LoadReversed(b - 48, right);
        Store48(a, right);
        Store48(b - 48, left);
    }
    if (b - a >= 6) SwapPixelsPlain(a, b - 3);
}
#endif

// The n pixels of one row, left and right swapped in place.
void ReverseRow(uint8_t* row, size_t n) {
    if (n < 2) return;
#if defined(__x86_64__)
    if (HasSsse3()) {
        ReverseRowSsse3(row, n);
        return;
    }
#endif
    SwapPixelsPlain(row, row + (n - 1) * 3);
}

}  // namespace

JpegFrameDecoder::~JpegFrameDecoder() {
    if (m_handle != nullptr) tjDestroy(m_handle);
}

JpegFrameDecoder::JpegFrameDecoder(JpegFrameDecoder&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

JpegFrameDecoder& JpegFrameDecoder::operator=(JpegFrameDecoder&& other) noexcept {
    if (this != &other) std::swap(m_handle, other.m_handle);
    return *this;
}

bool JpegFrameDecoder::Decode(CImage& camera, const uint8_t* data, size_t length, uint32_t orientation) {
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
    if (tjDecompress2(m_handle, data, static_cast<unsigned long>(length), camera.GetStorage(), width,
                      camera.Stride(), height, TJPF_BGR, flags) != 0) {
        return fail();  // an error, or a warning (corrupt data) that stopped it
    }
    // Mirrored on one thread: the rows are reversed at about the speed of a
    // copy, and OpenMP workers for it measured slower.
    if ((orientation & FrameMirrored) != 0) {
        uint8_t* storage = camera.GetStorage();
        const size_t stride = static_cast<size_t>(camera.Stride());
        for (int y = 0; y < height; ++y) ReverseRow(storage + static_cast<size_t>(y) * stride, size_t(width));
    }
    return true;
}
