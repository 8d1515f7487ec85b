// A transparent PNG, saved as many tools save one (its clear pixels storing
// white), keeps its alpha through every way a picture comes in, and each key
// shows it on screen as it should.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <string>

#include "FrameFixture.h"
#include "overlay/BuildOverlay.h"
#include "support/ImageTestUtil.h"

namespace {

using PictureAlpha = FrameFixture;

const QRgb kClear = qRgba(255, 255, 255, 0);
const QRgb kBand = qRgba(255, 255, 255, 128);
const QRgb kBody = qRgba(220, 30, 20, 255);

// Clear white all round, a red body from (10, 10) to (60, 40), and a band at
// half transparency across rows 50 to 59.
QImage Logo(int w, int h) {
    QImage logo(w, h, QImage::Format_ARGB32);
    logo.fill(kClear);
    for (int y = 10; y < 40; ++y) {
        for (int x = 10; x < 60; ++x) logo.setPixel(x, y, kBody);
    }
    for (int y = 50; y < 60; ++y) {
        for (int x = 0; x < w; ++x) logo.setPixel(x, y, kBand);
    }
    return logo;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

bool Holds(const CImage& picture, int x, int y, QRgb c) {
    const uint8_t* p = Px(picture, x, y);
    return p[0] == qBlue(c) && p[1] == qGreen(c) && p[2] == qRed(c) && p[3] == qAlpha(c);
}

// Opened from a file and pasted as encoded bytes, small and large enough to
// be decoded off the window's thread: the picture has its alpha, and its
// clear pixels keep the white they store.
TEST_F(PictureAlpha, EveryWayInKeepsThePicturesAlpha) {
    struct Case {
        const char* what;
        int w, h;
        bool paste, offThread;
    };
    const Case cases[] = {
        {"open", 100, 80, false, false},
        {"open large", 4000, 1000, false, true},
        {"paste", 100, 80, true, false},
        {"paste large", 4000, 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage logo = Logo(c.w, c.h);
        if (c.paste) {
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), Png(logo));
            QGuiApplication::clipboard()->setMimeData(data);
            frame->OnCommand(ID_EDIT_PASTE);
        } else {
            const QString path = Path(QStringLiteral("logo.png"));
            ASSERT_TRUE(logo.save(path));
            dialogs.answers.push_back(path.toStdString());
            frame->OnCommand(ID_PICTURE_OPEN);
        }
        EXPECT_EQ(frame->Busy(), c.offThread);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy(); }, 30000));
        QApplication::processEvents();
        const CImage& picture = stage.m_imgPicture;
        ASSERT_EQ(picture.GetWidth(), c.w);
        ASSERT_EQ(picture.GetBPP(), 32);
        EXPECT_TRUE(picture.HasAlpha());
        EXPECT_TRUE(Holds(picture, 1, 1, kClear));
        EXPECT_TRUE(Holds(picture, c.w - 1, c.h - 1, kClear));
        EXPECT_TRUE(Holds(picture, 30, 20, kBody));
        EXPECT_TRUE(Holds(picture, 70, 55, kBand));
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// The opened logo at full opacity over the view's black: the alpha key shows
// the body, the band at half and nothing of the clear white; the black key
// (the default) and no key show the clear pixels as a white box; the white
// key removes them and the white band with them.
TEST_F(PictureAlpha, EachKeyShowsTheOpenedLogoAsItShould) {
    const QString path = Path(QStringLiteral("logo.png"));
    ASSERT_TRUE(Logo(100, 80).save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 128);
    stage.m_byAlpha = 255;
    // The picture's top-left pixel on the 128-pixel canvas at the view's corner.
    const int ox = 64 - 50, oy = 64 - 40;
    struct Case {
        int key;
        QRgb clear, band, body;
    };
    const Case cases[] = {
        {OverlayKeyAlpha, qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(220, 30, 20)},
        {OverlayKeyBlack, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(220, 30, 20)},
        {OverlayKeyWhite, qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(220, 30, 20)},
        {OverlayKeyNone, qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(220, 30, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        stage.m_treatment.key = c.key;
        ASSERT_TRUE(BuildOverlay(stage, dialogs));
        view->repaint();
        const QImage screen = Screen();
        ExpectBlended(screen.pixel(ox + 2, oy + 2), c.clear, 255, "clear");
        ExpectBlended(screen.pixel(ox + 80, oy + 55), c.band, 255, "band");
        ExpectBlended(screen.pixel(ox + 30, oy + 20), c.body, 255, "body");
    }
}

}  // namespace
