// Fuzz target of the Motion-JPEG decoder: each input is a camera frame, its
// first byte choosing how the camera image is made (the orientation, the
// storage order, a size one pixel off the frame's), the rest the frame's
// bytes, put right before a page that cannot be read so that a read past the
// frame's end stops the run even inside libjpeg-turbo, which is not
// instrumented.
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AllocationLimit.h"
#include "capture/JpegFrame.h"
#include "capture/OrientedRows.h"
#include "image/CImage.h"

namespace {

constexpr uint8_t kSentinel = 0xA5;
// Frames that claim more pixels than this are decoded into a small camera
// image (and refused for their size) instead of making one that large.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

// The input's frame bytes, ending where a page that cannot be read starts.
class GuardedFrame {
public:
    const uint8_t* Place(const uint8_t* data, size_t size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t need = (size + page - 1) / page * page + page;
        if (need > m_mapped) {
            if (m_map != nullptr) munmap(m_map, m_mapped);
            void* map = mmap(nullptr, need, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (map == MAP_FAILED) std::abort();
            m_map = static_cast<uint8_t*>(map);
            m_mapped = need;
            if (mprotect(m_map + m_mapped - page, page, PROT_NONE) != 0) std::abort();
        }
        uint8_t* at = m_map + m_mapped - page - size;
        if (size != 0) std::memcpy(at, data, size);
        return at;
    }

private:
    uint8_t* m_map = nullptr;
    size_t m_mapped = 0;
};

GuardedFrame g_frame;
JpegFrameDecoder g_decoder;  // one for all inputs, as the streaming thread keeps one

void FillPadding(CImage& camera) {
    const size_t used = size_t(camera.GetWidth()) * 3;
    for (int y = 0; y < camera.GetHeight(); ++y) {
        std::memset(camera.GetStorage() + size_t(y) * camera.Stride() + used, kSentinel, camera.Stride() - used);
    }
}

bool PaddingIntact(const CImage& camera) {
    const size_t used = size_t(camera.GetWidth()) * 3;
    for (int y = 0; y < camera.GetHeight(); ++y) {
        const uint8_t* row = camera.GetStorage() + size_t(y) * camera.Stride();
        for (size_t i = used; i < size_t(camera.Stride()); ++i) {
            if (row[i] != kSentinel) return false;
        }
    }
    return true;
}

bool HasEndMarker(const uint8_t* data, size_t size) {
    for (size_t i = 1; i < size; ++i) {
        if (data[i - 1] == 0xFF && data[i] == 0xD9) return true;
    }
    return false;
}

// Seeds: a picture with gradients, colour and a sharp square, encoded in each
// chroma subsampling and progressive too, behind a few choices of the first
// byte, written into MIRASOKU_FUZZ_SEEDS. The committed corpus holds them as
// Debian 12's libjpeg-turbo writes them; an exploring run adds them as this
// machine's writes them.
void WriteSeeds(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    tjhandle encoder = tjInitCompress();
    const int sizes[][2] = {{37, 23}, {16, 16}, {9, 1}};
    const int samplings[] = {TJSAMP_420, TJSAMP_422, TJSAMP_444, TJSAMP_GRAY};
    int n = 0;
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        std::vector<uint8_t> px(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * w + x) * 3];
                const bool square = x > 4 && x < 12 && y > 2 && y < 10;
                p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = square ? 230 : uint8_t((x + y) * 5);
            }
        }
        for (const int sampling : samplings) {
            for (const int flags : {0, TJFLAG_PROGRESSIVE}) {
                unsigned char* jpeg = nullptr;
                unsigned long length = 0;
                if (tjCompress2(encoder, px.data(), w, w * 3, h, TJPF_BGR, &jpeg, &length, sampling, 85, flags) != 0) {
                    continue;
                }
                const uint8_t choice = uint8_t(n % 8);
                FILE* f = std::fopen((dir + "/seed-" + std::to_string(n++)).c_str(), "wb");
                if (f != nullptr) {
                    std::fwrite(&choice, 1, 1, f);
                    std::fwrite(jpeg, 1, length, f);
                    std::fclose(f);
                }
                tjFree(jpeg);
            }
        }
    }
    tjDestroy(encoder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("MIRASOKU_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = input[0];
    const uint8_t* data = g_frame.Place(input + 1, size - 1);
    const size_t length = size - 1;
    const uint32_t orientation = choice & 3u;
    const bool topDown = (choice & 4) != 0, offSize = (choice & 8) != 0;

    // The camera image has the frame's size, as the announced format gives it,
    // or one pixel more, or a small one when the header does not read.
    int w = 16, h = 16;
    if (tjhandle reader = tjInitDecompress()) {
        int fw = 0, fh = 0, sub = 0, colours = 0;
        if (length != 0 && tjDecompressHeader3(reader, data, length, &fw, &fh, &sub, &colours) == 0 && fw > 0 &&
            fh > 0 && int64_t{fw} * fh <= kMaxPixels) {
            w = fw + (offSize ? 1 : 0), h = fh;
        }
        tjDestroy(reader);
    }
    CImage camera;
    if (!camera.Create(w, topDown ? -h : h, 24, CImage::createUncleared)) return 0;
    for (int y = 0; y < h; ++y) std::memset(camera.GetStorage() + size_t(y) * camera.Stride(), 0x3C, size_t(w) * 3);
    FillPadding(camera);

    const bool decoded = g_decoder.Decode(camera, data, length, orientation);
    if (!PaddingIntact(camera)) std::abort();  // a write past a row's pixels
    if (decoded && (offSize || !HasEndMarker(data, length))) std::abort();
    // A frame refused before decoding leaves the camera image as it was.
    if (!decoded && (offSize || !HasEndMarker(data, length))) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = camera.GetStorage() + size_t(y) * camera.Stride();
            for (int i = 0; i < w * 3; ++i) {
                if (row[i] != 0x3C) std::abort();
            }
        }
    }
    return 0;
}
