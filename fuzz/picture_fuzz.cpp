// Fuzz target of the picture loader: each input is a file to open as the
// overlay picture, its first byte choosing the file name's extension (some
// formats are known by their extension alone), the rest its bytes.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AllocationLimit.h"
#include "image/CImage.h"
#include "overlay/BuildOverlay.h"
#include "overlay/PictureFiles.h"
#include "overlay/QtCodecs.h"

namespace {

const char* const kExtensions[] = {"png", "bmp", "jpg", "gif", "ico", "tga",  "tif",  "webp",
                                   "ppm", "pgm", "pbm", "xpm", "xbm", "wbmp", "icns", "cur"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string g_dir;

// A picture with colours, a gradient, transparency and a dark area, so that
// every decoder has something to say.
QImage SeedPicture() {
    QImage image(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgba(x * 7, y * 11, (x + y) * 5, x < 5 ? 0 : 255));
        }
    }
    QPainter painter(&image);
    painter.fillRect(10, 5, 8, 8, Qt::black);
    return image;
}

// Seeds: the picture in every format Qt writes, in a few depths, each behind
// the byte that chooses its extension, written into MIRASOKU_FUZZ_SEEDS. The
// committed corpus holds them as Qt 6.4 writes them; an exploring run adds
// them as this machine's Qt writes them.
void WriteSeeds(const QString& dir) {
    QDir().mkpath(dir);
    const QImage picture = SeedPicture();
    const QImage::Format formats[] = {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_Indexed8,
                                      QImage::Format_Mono, QImage::Format_Grayscale8};
    int n = 0;
    for (size_t e = 0; e < kExtensionCount; ++e) {
        for (const QImage::Format f : formats) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.convertToFormat(f).save(&buffer, kExtensions[e]) || bytes.isEmpty()) continue;
            bytes.prepend(static_cast<char>(e));
            QFile file(QStringLiteral("%1/seed-%2-%3").arg(dir).arg(kExtensions[e]).arg(n++));
            if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("MIRASOKU_FUZZ_SEEDS")) WriteSeeds(QString::fromLocal8Bit(seeds));
    // Qt converts a large image on its thread pool, with as many threads as
    // the machine has cores. An input whose allocations outnumber its frees
    // is run again to look for a leak, which shifts every later input: the
    // pool's threads must neither differ in number between machines nor
    // allocate or free after their input (see LLVMFuzzerTestOneInput).
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    char pattern[] = "/tmp/mirasoku_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    g_dir = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = g_dir + "/input." + kExtensions[data[0] % kExtensionCount];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    // Decoded as the program decodes a large picture: on a thread of its own,
    // through the size check that lets a picture go which no overlay can show.
    QtCodecs codecs;
    CImage image;
    std::thread decoder([&] { LoadPicture(codecs, path, image); });
    decoder.join();
    const bool loaded = !image.IsNull();
    // A loaded picture is whole: its size within the bound, every row there.
    if (loaded) {
        if (image.IsNull() || image.GetWidth() <= 0 || image.GetHeight() <= 0 ||
            image.GetStorageSize() > CImage::kMaxBytes) {
            std::abort();
        }
        volatile uint8_t sink = 0;
        const uint8_t* bits = image.GetStorage();
        for (int64_t i = 0; i < image.GetStorageSize(); i += 4096) sink = sink ^ bits[i];
        sink = sink ^ bits[image.GetStorageSize() - 1];
        if (!PictureCanMakeOverlay(image.GetWidth(), image.GetHeight())) std::abort();
    }
    std::remove(path.c_str());
    // The pool's last task is deleted, and its thread gone, within this input.
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
