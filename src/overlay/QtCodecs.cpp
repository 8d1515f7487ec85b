#include "overlay/QtCodecs.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "common/ReplaceFile.h"
#include "overlay/BuildOverlay.h"

namespace {

// One entry per MIME type, in the order the library gives them. A type the MIME
// database does not know keeps its name as description and gets the patterns
// of the formats Qt registers for it.
void ListCodecs(const QList<QByteArray>& mimeTypes, bool forWriting, std::vector<CodecInfo>& out) {
    out.clear();
    const QMimeDatabase db;
    for (const QByteArray& name : mimeTypes) {
        const QMimeType mime = db.mimeTypeForName(QString::fromLatin1(name));
        CodecInfo info;
        info.id = name.toStdString();
        QStringList globs;
        if (mime.isValid()) {
            info.description = mime.comment().toStdString();
            globs = mime.globPatterns();
        }
        if (info.description.empty()) info.description = info.id;
        if (globs.isEmpty()) {
            const QList<QByteArray> formats = forWriting ? QImageWriter::imageFormatsForMimeType(name)
                                                         : QImageReader::imageFormatsForMimeType(name);
            for (const QByteArray& f : formats) globs << QStringLiteral("*.") + QString::fromLatin1(f);
        }
        info.patterns = globs.join(u';').toStdString();
        out.push_back(std::move(info));
    }
}

// Bytes of one row of pixels, without padding.
qsizetype RowBytes(int bpp, int width) { return (qsizetype{bpp} * width + 7) / 8; }

bool CopyInto(const QImage& src, CImage& image, int bpp, uint32_t flags) {
    if (!image.Create(src.width(), src.height(), bpp, flags)) return false;
    const qsizetype bytes = RowBytes(bpp, src.width());
    for (int y = 0; y < src.height(); ++y) {
        std::memcpy(image.GetBits() + qsizetype{y} * image.GetPitch(), src.constScanLine(y),
                    static_cast<size_t>(bytes));
    }
    const QList<QRgb> table = src.colorTable();
    if (bpp <= 8 && !table.isEmpty()) {
        RGBQUAD palette[256];
        const int count = static_cast<int>(std::min<qsizetype>(table.size(), 1 << bpp));
        for (int i = 0; i < count; ++i) {
            palette[i] = {static_cast<uint8_t>(qBlue(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                          static_cast<uint8_t>(qRed(table[i])), 0};
        }
        image.SetColorTable(0, count, palette);
    }
    return true;
}

// A regular file opened by its name's bytes as the system keeps them: Qt
// would read a name that is not UTF-8 as another. A named pipe or a device
// is refused without being waited on (opening a pipe would wait for a
// writer for good, and a device may never end).
bool OpenPictureFile(const std::string& path, QFile& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The extension as the reader's first guess, as a file name would give it;
// the content decides when it is wrong.
QByteArray FormatHint(const std::string& path) {
    const std::string_view ext = PathExtension(path);
    return ext.empty() ? QByteArray() : QByteArray(ext.data() + 1, static_cast<qsizetype>(ext.size() - 1)).toLower();
}

// The size the header gives; none when a reader asks for more memory than
// there is to tell it.
bool HeaderSize(QImageReader& reader, int& width, int& height) {
    QSize size;
    try {
        size = reader.size();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!size.isValid()) return false;
    width = size.width();
    height = size.height();
    return true;
}

// Decodes the reader's picture. A header whose size alone exceeds the image
// bound fails before any pixel memory is asked for; so does one that could
// never make an overlay, before its decoding holds the program up. A reader
// that asks for more memory than there is (a length taken from a crafted
// header) fails the same way: its std::bad_alloc goes no further. A set
// `stop` fails it before the read and before the conversion.
bool ReadPicture(QImageReader& reader, CImage& image, const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    image.Destroy();
    try {
        int width = 0, height = 0;
        if (HeaderSize(reader, width, height) &&
            (CImage::StrideFor(32, width) < 0 || CImage::StrideFor(32, width) * height > CImage::kMaxBytes ||
             !PictureCanMakeOverlay(width, height))) {
            return false;
        }
        if (stopped()) return false;
        QImage decoded;
        if (!reader.read(&decoded) || decoded.isNull() || stopped()) return false;
        return PictureFromQImage(decoded, image);
    } catch (const std::bad_alloc&) {
        image.Destroy();
        return false;
    }
}

bool LoadFile(const std::string& path, CImage& image, const std::atomic<bool>* stop) {
    image.Destroy();
    QFile file;
    if (!OpenPictureFile(path, file)) return false;
    QImageReader reader(&file, FormatHint(path));
    return ReadPicture(reader, image, stop);
}

}  // namespace

// The reader's limit is the process's: set once, before any decoding thread
// can read it.
QtCodecs::QtCodecs() { QImageReader::setAllocationLimit(static_cast<int>(CImage::kMaxBytes >> 20)); }

bool QtCodecs::PictureSize(const std::string& path, int& width, int& height) {
    QFile file;
    if (!OpenPictureFile(path, file)) return false;
    QImageReader reader(&file, FormatHint(path));
    return HeaderSize(reader, width, height);
}

bool QtCodecs::GetDecoders(std::vector<CodecInfo>& decoders) {
    ListCodecs(QImageReader::supportedMimeTypes(), false, decoders);
    return true;
}

bool QtCodecs::GetEncoders(std::vector<CodecInfo>& encoders) {
    ListCodecs(QImageWriter::supportedMimeTypes(), true, encoders);
    return true;
}

bool QtCodecs::Load(const std::string& path, CImage& image) { return LoadFile(path, image, nullptr); }

bool QtCodecs::LoadUnlessStopped(const std::string& path, CImage& image, const std::atomic<bool>& stop) {
    return LoadFile(path, image, &stop);
}

bool EncodedPictureSize(const QByteArray& encoded, int& width, int& height) {
    QBuffer buffer;
    buffer.setData(encoded);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    return HeaderSize(reader, width, height);
}

bool LoadEncodedPicture(const QByteArray& encoded, CImage& image, const std::atomic<bool>* stop) {
    image.Destroy();
    QBuffer buffer;
    buffer.setData(encoded);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    // As an opened file's: let go at once when it can never make an overlay.
    if (!ReadPicture(reader, image, stop)) return false;
    if (PictureCanMakeOverlay(image.GetWidth(), image.GetHeight())) return true;
    image.Destroy();
    return false;
}

bool PictureFromQImage(const QImage& decoded, CImage& image) {
    image.Destroy();
    if (decoded.isNull()) return false;
    // Formats a device-independent bitmap holds unchanged keep their depth;
    // alpha formats become 32 bits with alpha, the rest 32 bits without.
    if (decoded.hasAlphaChannel()) {
        return CopyInto(decoded.convertToFormat(QImage::Format_ARGB32), image, 32, CImage::createAlphaChannel);
    }
    switch (decoded.format()) {
        case QImage::Format_Mono: return CopyInto(decoded, image, 1, 0);
        case QImage::Format_MonoLSB: return CopyInto(decoded.convertToFormat(QImage::Format_Mono), image, 1, 0);
        case QImage::Format_Indexed8: return CopyInto(decoded, image, 8, 0);
        case QImage::Format_RGB555: return CopyInto(decoded, image, 16, 0);
        case QImage::Format_BGR888: return CopyInto(decoded, image, 24, 0);
        case QImage::Format_RGB888: return CopyInto(decoded.convertToFormat(QImage::Format_BGR888), image, 24, 0);
        default: return CopyInto(decoded.convertToFormat(QImage::Format_RGB32), image, 32, 0);
    }
}

QImage QImageFromPicture(const CImage& image) {
    if (image.IsNull()) return {};
    QImage::Format format;
    switch (image.GetBPP()) {
        case 24: format = QImage::Format_BGR888; break;
        case 32: format = image.HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32; break;
        default: return {};
    }
    // The storage wrapped as it lies in memory, turned upright when bottom-up.
    const QImage stored(image.GetStorage(), image.GetWidth(), image.GetHeight(), image.Stride(), format);
    return image.IsTopDown() ? stored.copy() : stored.mirrored(false, true);
}

bool QtCodecs::Save(const CImage& image, const std::string& path, const CodecInfo& encoder) {
    const QImage upright = QImageFromPicture(image);
    if (upright.isNull()) return false;

    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(QByteArray::fromStdString(encoder.id));
    if (formats.isEmpty()) return false;
    // Encoded in memory, then written beside the destination and renamed into
    // place only when complete.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formats.first());
    if (!writer.write(upright)) return false;
    return ReplaceFile(path, bytes.constData(), static_cast<size_t>(bytes.size()));
}

const char* QtCodecs::CannotHold(const CodecInfo& encoder, int width, int height) {
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(QByteArray::fromStdString(encoder.id));
    if (formats.isEmpty()) return nullptr;
    const QByteArray& format = formats.first();
    if ((format == "ico" || format == "cur") && (width > 256 || height > 256)) return kMsgTooLargeForIcon;
    const auto wbmpDrops = [](int side) { return side >= 128 && side % 128 == 0; };
    if (format == "wbmp" && (wbmpDrops(width) || wbmpDrops(height))) return kMsgWbmpSize;
    const bool powerOfTwo = width > 0 && (width & (width - 1)) == 0;
    if (format == "icns" && (width != height || !powerOfTwo || width < 16 || width > 1024)) return kMsgIcnsSize;
    return nullptr;
}
