// The codec library on Qt's image I/O: decoder and encoder lists from the
// readable and writable MIME types, loading into the image buffer (a file
// known by its name's bytes, whatever their encoding), and an atomic save.
#pragma once

#include <QImage>

#include "overlay/PictureFiles.h"

class QtCodecs : public ICodecs {
public:
    QtCodecs();
    bool GetDecoders(std::vector<CodecInfo>& decoders) override;
    bool GetEncoders(std::vector<CodecInfo>& encoders) override;
    bool Load(const std::string& path, CImage& image) override;
    // Stops before the read and before the conversion: Qt's reader cannot be
    // interrupted inside a read.
    bool LoadUnlessStopped(const std::string& path, CImage& image, const std::atomic<bool>& stop) override;
    bool PictureSize(const std::string& path, int& width, int& height) override;
    bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) override;
    // Qt's icon writers scale a picture down to what their files hold: ICO
    // and CUR 256 pixels a side, ICNS a square of 16 to 1024 pixels whose
    // side is a power of two. Its WBMP writer drops the last byte of a side
    // of 128 or more that is a multiple of 128, so the file cannot be read
    // back. The 1-bit types (WBMP, XBM, PBM) otherwise keep the size and lose
    // the colours, which is what choosing them means.
    const char* CannotHold(const CodecInfo& encoder, int width, int height) override;
};

// The same for a picture's encoded bytes (the clipboard's): its size from
// the header alone, and its decoding into an empty image, which fails, image
// empty, as a file's does and also when it can never make an overlay.
// Callable from any thread; `stop` as in QtCodecs::LoadUnlessStopped.
bool EncodedPictureSize(const QByteArray& encoded, int& width, int& height);
bool LoadEncodedPicture(const QByteArray& encoded, CImage& image, const std::atomic<bool>* stop = nullptr);

// A decoded picture in the image buffer as a loaded file's picture is kept:
// the depths a device-independent bitmap holds unchanged keep theirs, alpha
// formats become 32 bits with alpha, the rest 32 bits. False, image empty,
// for a null picture or one past the image bound.
bool PictureFromQImage(const QImage& decoded, CImage& image);
// The image buffer's 24- or 32-bit picture upright in a QImage of its own;
// null for another depth.
QImage QImageFromPicture(const CImage& image);
