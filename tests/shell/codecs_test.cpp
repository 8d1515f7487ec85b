/*
 * Holds the program's picture codecs to what Qt's own image reader and writer do with the same
 * files. Each test makes its pictures in a temporary folder, sends them through the codecs or the
 * helpers built on them (filter texts, encoder choice, saving), and compares the result with a
 * second reading by Qt or with the folder's state. Loading is checked for pixel depth, palette,
 * alpha and clean failure; saving for exact pixels and for leaving the destination alone when it
 * fails. No test depends on another, as the fixture is built anew for each.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>

#include "ShellTestUtil.h"
#include "overlay/QtCodecs.h"
#include "support/ImageTestUtil.h"

namespace {

// The temporary folder goes away with the fixture, so files left by a failed test do not reach the
// next one.
class Codecs : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    QtCodecs codecs;
};

TEST_F(Codecs, ListsFollowQtImageIo) {
    std::vector<CodecInfo> decoders, encoders;
    ASSERT_TRUE(codecs.GetDecoders(decoders));
    ASSERT_TRUE(codecs.GetEncoders(encoders));
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    const QList<QByteArray> writable = QImageWriter::supportedMimeTypes();
    ASSERT_EQ(decoders.size(), static_cast<size_t>(readable.size()));
    ASSERT_EQ(encoders.size(), static_cast<size_t>(writable.size()));
    for (size_t i = 0; i < decoders.size(); ++i) {
        // Entries are compared index by index, so the order must be Qt's too, not only the set of
        // types.
        EXPECT_EQ(decoders[i].id, readable[static_cast<qsizetype>(i)].toStdString());
        EXPECT_FALSE(decoders[i].description.empty()) << decoders[i].id;
        // rfind with position 0 can match only at the start, which makes this a "begins with"
        // check. The next check rules out a space as the separator between several patterns.
        EXPECT_EQ(decoders[i].patterns.rfind("*.", 0), 0u) << decoders[i].id << ": " << decoders[i].patterns;
        EXPECT_EQ(decoders[i].patterns.find(' '), std::string::npos) << decoders[i].id;
    }
    auto patternsOf = [](const std::vector<CodecInfo>& list, const char* id) {
        for (const CodecInfo& c : list) {
            if (c.id == id) return c.patterns;
        }
        // A type not in the list gives a text without any pattern, so the checks below fail with a
        // plain message.
        return std::string("missing");
    };
    EXPECT_NE(patternsOf(decoders, "image/bmp").find("*.bmp"), std::string::npos);
    EXPECT_NE(patternsOf(decoders, "image/png").find("*.png"), std::string::npos);
    EXPECT_NE(patternsOf(encoders, "image/bmp").find("*.bmp"), std::string::npos);
    // Equality alone would also hold if neither name found an encoder; the check that the index is
    // not negative closes that gap.
    EXPECT_EQ(ChooseEncoder(encoders, "/x/y.BMP"), ChooseEncoder(encoders, "/x/y.bmp"));
    EXPECT_GE(ChooseEncoder(encoders, "/x/y.bmp"), 0);

    std::string filter;
    ASSERT_TRUE(BuildFilterText(codecs, filter));
    const CodecInfo& first = decoders.front();
    // A filter entry is "description (patterns)|patterns|", and a further bar after the last entry
    // ends the text, hence the "||" at its end.
    EXPECT_EQ(filter.rfind(first.description + " (" + first.patterns + ")|" + first.patterns + "|", 0), 0u);
    EXPECT_EQ(filter.substr(filter.size() - 2), "||");
}

// A decode told to stop gives nothing, from a file as from encoded bytes;
// one not told to stop decodes as Load does.
TEST_F(Codecs, StoppedLoadGivesNothing) {
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(Path("p.png")));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        // The flag is set before the decode begins and never changes, so the outcome does not hang
        // on timing.
        const std::atomic<bool> stop{stopped};
        CImage fromFile, fromBytes;
        EXPECT_EQ(codecs.LoadUnlessStopped(Path("p.png").toStdString(), fromFile, stop), !stopped);
        EXPECT_EQ(LoadEncodedPicture(encoded, fromBytes, &stop), !stopped);
        EXPECT_EQ(fromFile.IsNull(), stopped);
        EXPECT_EQ(fromBytes.IsNull(), stopped);
        EXPECT_EQ(fromFile.GetWidth(), stopped ? 0 : 6);
    }
}

TEST_F(Codecs, LoadConversionsKeepPaletteDepthsAndWidenTheRest) {
    struct Case {
        const char* name;
        QImage image;
        int bpp;
        bool alpha;
    };
    // In each source picture except the grey one, made from another, the top-left pixel is set
    // apart from the fill, so a load that flips or shifts the picture shows up in that one pixel.
    QImage mono(9, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    mono.setPixel(0, 0, 1);
    QImage indexed(5, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50), qRgb(1, 2, 3)});
    indexed.fill(0);
    indexed.setPixel(0, 0, 1);
    QImage argb(6, 4, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 20, 30, 255));
    argb.setPixel(0, 0, qRgba(200, 100, 50, 128));
    QImage rgb(7, 5, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    rgb.setPixel(0, 0, qRgb(200, 100, 50));
    // Grey has no palette depth of its own in the loaded image: the table below expects 32 bits,
    // as for colour.
    QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);

    const Case cases[] = {
        {"mono.png", mono, 1, false},  {"mono.bmp", mono, 1, false}, {"indexed.png", indexed, 8, false},
        {"alpha.png", argb, 32, true}, {"rgb.png", rgb, 32, false},  {"rgb.bmp", rgb, 32, false},
        {"grey.png", grey, 32, false}, {"rgb.jpg", rgb, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image.save(Path(c.name)));
        CImage loaded;
        ASSERT_TRUE(codecs.Load(Path(c.name).toStdString(), loaded));
        EXPECT_EQ(loaded.GetWidth(), c.image.width());
        EXPECT_EQ(loaded.GetHeight(), c.image.height());
        EXPECT_EQ(loaded.GetBPP(), c.bpp);
        EXPECT_EQ(loaded.HasAlpha(), c.alpha);
        EXPECT_FALSE(loaded.IsTopDown());
        // The top-left pixel, through the palette where there is one.
        const QImage back = QImage(Path(c.name)).convertToFormat(QImage::Format_ARGB32);
        // The wanted colour comes from Qt's reading of the saved file, not from the source image,
        // because JPEG does not keep pixels exactly.
        const QRgb want = back.pixel(0, 0);
        const uint8_t* p = Px(loaded, 0, 0);
        uint8_t b, g, r;
        if (c.bpp == 1) {
            // At one bit per pixel the leftmost pixel is the top bit of the byte: 0x80 >> 7 gives
            // 1, the second palette entry.
            const RGBQUAD& q = loaded.GetColorTable()[(p[0] >> 7) & 1];
            b = q.rgbBlue, g = q.rgbGreen, r = q.rgbRed;
        } else if (c.bpp == 8) {
            const RGBQUAD& q = loaded.GetColorTable()[p[0]];
            b = q.rgbBlue, g = q.rgbGreen, r = q.rgbRed;
        } else {
            b = p[0], g = p[1], r = p[2];
        }
        // Colour must come back unmultiplied by alpha: the pixel (200, 100, 50) at alpha 128 would
        // read about (100, 50, 25) if it were premultiplied.
        EXPECT_EQ(qRgb(r, g, b), qRgb(qRed(want), qGreen(want), qBlue(want)));
        if (c.alpha) {
            EXPECT_EQ(p[3], qAlpha(want));
        }
    }
}

TEST_F(Codecs, BadPicturesFailWithoutAnImage) {
    WriteBadPictures(dir.path());
    for (const char* name : kBadPictures) {
        CImage image;
        EXPECT_FALSE(codecs.Load(Path(name).toStdString(), image)) << name;
        EXPECT_TRUE(image.IsNull()) << name;
    }
}

TEST_F(Codecs, SaveReplacesAWholeFileOrNothing) {
    CImage back;
    // 33 pixels of 3 bytes make 99, not a multiple of four, so the padding at the end of BMP rows
    // is put to the test.
    ASSERT_TRUE(back.Create(33, 17, 24));
    FillRandom(back, 7);
    std::vector<CodecInfo> encoders;
    codecs.GetEncoders(encoders);

    // The old content is no picture, so reading one back proves that the file was replaced.
    WriteBytes(Path("old.bmp"), "an older file");
    ASSERT_TRUE(SaveImage(codecs, back, Path("old.bmp").toStdString()));
    const QImage read = QImage(Path("old.bmp")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(read.size(), QSize(33, 17));
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 33; ++x) {
            // Stored bytes run blue, green, red, while qRgb takes red first. BMP loses nothing, so
            // every pixel must match exactly.
            const uint8_t* p = Px(back, x, y);
            ASSERT_EQ(read.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
        }
    }
    // A destination that cannot be written: failure, and the folder is as it was.
    EXPECT_FALSE(SaveImage(codecs, back, Path("no/such/folder/x.bmp").toStdString()));
    // The trailing slash makes the path name the folder itself, with no file name to write to.
    EXPECT_FALSE(SaveImage(codecs, back, dir.path().toStdString() + "/"));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.bmp")});
}

TEST_F(Codecs, SaveDialogOffersOnlyFormatsQtWrites) {
    std::string open, save;
    ASSERT_TRUE(BuildFilterText(codecs, open));
    ASSERT_TRUE(BuildSaveFilterText(codecs, save));
    // Without GIF among the readable types, its absence from the save filter would prove nothing.
    ASSERT_NE(open.find("*.gif"), std::string::npos) << "Qt reads GIF";
    EXPECT_EQ(save.find("*.gif"), std::string::npos) << save;
    for (const char* pattern : {"*.bmp", "*.png", "*.jpg"}) EXPECT_NE(save.find(pattern), std::string::npos) << pattern;
    // The usual types first, in their order, the rest under one entry.
    std::vector<size_t> places;
    for (const char* type : {"PNG", "JPEG", "BMP", "TIFF", "その他 ("}) {
        // A missing type gives npos, the largest value, which could still pass as sorted at the
        // end; so each place is checked by itself as well.
        places.push_back(save.find(type));
        EXPECT_NE(places.back(), std::string::npos) << type << " in " << save;
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << save;
    const std::string other = save.substr(save.find("その他 ("));
    for (const char* pattern : {"*.ico", "*.xbm"}) EXPECT_NE(other.find(pattern), std::string::npos) << pattern;
    // PNG has an entry of its own and must not turn up a second time under the rest.
    EXPECT_EQ(other.find("*.png"), std::string::npos) << other;
}

// A type is refused exactly where Qt's writer would give a file of another
// size than the picture's; every other type (the 1-bit ones too) is left to
// the user's choice.
TEST_F(Codecs, TypesThatCannotHoldThePictureAreRefusedExactlyWhereQtShrinksIt) {
    std::vector<CodecInfo> encoders;
    ASSERT_TRUE(codecs.GetEncoders(encoders));
    // 256 x 256, 257 x 100 and 100 x 257 test the edge at 256 in each direction; the others are
    // common and odd sizes away from it.
    const QSize sizes[] = {{100, 50},  {640, 480}, {1280, 720}, {127, 129}, {256, 256},   {257, 100},  {100, 257},
                           {320, 180}, {16, 16},   {8, 8},      {512, 512}, {1024, 1024}, {2048, 2048}};
    int refused = 0;
    for (const CodecInfo& encoder : encoders) {
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(QByteArray::fromStdString(encoder.id));
        if (formats.isEmpty()) continue;
        for (const QSize& size : sizes) {
            SCOPED_TRACE(encoder.id + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            // A format whose writer refuses the picture outright gives no file to measure, so it
            // says nothing about shrinking.
            if (!QImageWriter(&buffer, formats.first()).write(picture)) continue;
            // The buffer was open for writing only; opening it again for reading also starts from
            // the first byte.
            buffer.close();
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            const QSize written = QImageReader(&buffer, formats.first()).size();
            if (!written.isValid()) continue;  // a header Qt reads back without its size
            const bool cannot = codecs.CannotHold(encoder, size.width(), size.height()) != nullptr;
            EXPECT_EQ(cannot, written != size) << "written " << written.width() << "x" << written.height();
            refused += cannot;
        }
    }
    // The loop skips whatever Qt cannot write or measure, so this makes sure that at least one
    // refusal was really seen.
    EXPECT_GT(refused, 0) << "Qt writes ICO";
    const CodecInfo ico{"image/vnd.microsoft.icon", "", "*.ico"};
    EXPECT_STREQ(codecs.CannotHold(ico, 320, 180), kMsgTooLargeForIcon);
    EXPECT_EQ(codecs.CannotHold(ico, 256, 256), nullptr);
}

TEST_F(Codecs, NamedPipeIsNoPictureAndNeverWaitedOn) {
    const std::string pipe = Path("picture.png").toStdString();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    CImage image;
    // Opening a pipe for reading blocks until a writer comes. On a thread of its own, a loader
    // that waits shows as a timeout instead of hanging the whole run.
    auto load = std::async(std::launch::async, [&] { return codecs.Load(pipe, image); });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the loader waits on the pipe";
        // Release the waiting reader: a writer opens and closes the pipe.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails when nobody is reading, so there may be nothing to close.
        // Closing gives a waiting reader its end of file.
        if (fd >= 0) ::close(fd);
    }
    // get() waits for the loading thread to finish, so the image is looked at only after the
    // thread is done with it.
    EXPECT_FALSE(load.get());
    EXPECT_TRUE(image.IsNull());
}

TEST_F(Codecs, SaveLeavesReadOnlyFilesAndDeviceNodesAlone) {
    CImage back;
    ASSERT_TRUE(back.Create(8, 8, 24));
    WriteBytes(Path("readonly.bmp"), "keep me");
    // The folder stays writable, so renaming a new file over this one would succeed despite its
    // mode; and root may write to it regardless. The refusal has to come from the saving code.
    ASSERT_EQ(chmod(Path("readonly.bmp").toUtf8().constData(), 0444), 0);
    EXPECT_FALSE(SaveImage(codecs, back, Path("readonly.bmp").toStdString()));
    QFile kept(Path("readonly.bmp"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QFileInfo(Path("readonly.bmp")).permissions() & QFileDevice::WriteOwner, 0);

    // The skip stands after the read-only checks, so those run for every user.
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const QByteArray node = Path("null.bmp").toUtf8();
    ASSERT_EQ(mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_FALSE(SaveImage(codecs, back, node.toStdString()));
    struct stat st {};
    // lstat looks at the name itself without following a link: it must still be the character
    // device, not a regular file put in its place.
    ASSERT_EQ(lstat(node.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
