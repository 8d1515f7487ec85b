// The codec library on Qt's image I/O: decoder and encoder lists from the
// readable and writable MIME types, loading into the image buffer, and an
// atomic save.
#pragma once

#include "overlay/PictureFiles.h"

class QtCodecs : public ICodecs {
public:
    QtCodecs();
    bool GetDecoders(std::vector<CodecInfo>& decoders) override;
    bool GetEncoders(std::vector<CodecInfo>& encoders) override;
    bool Load(const std::string& path, CImage& image) override;
    bool PictureSize(const std::string& path, int& width, int& height) override;
    bool Save(const CImage& image, const std::string& path, const CodecInfo& encoder) override;
};
