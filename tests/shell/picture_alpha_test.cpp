// A transparent PNG, saved as many tools save one (its clear pixels storing
// white), keeps its alpha through every way a picture comes in, and each key
// shows it on screen as it should.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <QSettings>

#include <cstring>
#include <string>

#include "FrameFixture.h"
#include "overlay/BuildOverlay.h"
#include "support/FrameTestUtil.h"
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

// A black line drawing on white paper, opened from its file over a grey
// camera picture at full opacity: keyed out black (the default), the lines
// go and the paper shows as a white box; keyed out white, the lines show
// black and the camera shows through the paper; inverted and keyed out
// black, the same lines show white.
TEST_F(PictureAlpha, ABlackLineDrawingShowsItsLinesKeyedOutWhite) {
    constexpr uint8_t kGrey = 120;
    ASSERT_TRUE(stage.m_frames.Create(200, 150));
    PublishFrame(stage.m_frames, [](CImage& f) { std::memset(f.GetStorage(), kGrey, size_t(f.GetStorageSize())); });
    view->Rescale();
    QImage drawing(100, 80, QImage::Format_RGB32);
    drawing.fill(qRgb(255, 255, 255));
    for (int x = 10; x < 90; ++x) {
        for (int y = 39; y < 42; ++y) drawing.setPixel(x, y, qRgb(0, 0, 0));  // a line across
    }
    const QString path = Path(QStringLiteral("drawing.png"));
    ASSERT_TRUE(drawing.save(path));
    dialogs.answers.push_back(path.toStdString());
    frame->OnCommand(ID_PICTURE_OPEN);
    QApplication::processEvents();
    stage.m_byAlpha = 255;
    // The picture's top-left pixel on its 128-pixel canvas at the view's corner.
    const int ox = 64 - 50, oy = 64 - 40;
    struct Case {
        int command;
        bool invert;
        QRgb line, paper;
    };
    const QRgb grey = qRgb(kGrey, kGrey, kGrey);
    const Case cases[] = {
        {ID_KEY_BLACK, false, grey, qRgb(255, 255, 255)},
        {ID_KEY_WHITE, false, qRgb(0, 0, 0), grey},
        {ID_KEY_BLACK, true, qRgb(255, 255, 255), grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        if (stage.m_treatment.invert != c.invert) frame->OnCommand(ID_PICTURE_INVERT);
        frame->OnCommand(c.command);
        view->repaint();
        const QImage screen = Screen();
        ExpectBlended(screen.pixel(ox + 50, oy + 40), c.line, 255, "line");
        ExpectBlended(screen.pixel(ox + 50, oy + 20), c.paper, 255, "paper");
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The View menu's Transparency submenu holds the four keys, one checked;
// K steps through them in that order and I inverts the colours, each
// rebuilding the overlay. The keys' group is their own: choosing one leaves
// the tracking method's check alone. Both choices are remembered.
TEST_F(PictureAlpha, TheKeysAreChosenFromTheMenuOrByKAndRemembered) {
    QMenu* keys = nullptr;
    for (QAction* popup : frame->menuWidget()->actions()) {
        for (QAction* a : popup->menu()->actions()) {
            if (a->text() == U("透過(&T)")) keys = a->menu();
        }
    }
    ASSERT_NE(keys, nullptr);
    QStringList texts;
    for (QAction* a : keys->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{U("黒を透過(&B)"), U("画像の透明度(&A)"), U("白を透過(&W)"), U("透過なし(&N)")}));
    const auto checkedKey = [&] {
        for (int k = 0; k < kOverlayKeys; ++k) {
            if (frame->CommandAction(ID_KEY_BLACK + k)->isChecked()) return k;
        }
        return -1;
    };
    OpenPicture();
    EXPECT_EQ(checkedKey(), OverlayKeyBlack);
    const uint32_t builds = stage.m_view.overlayBuilds;
    for (int expected : {OverlayKeyAlpha, OverlayKeyWhite, OverlayKeyNone, OverlayKeyBlack, OverlayKeyAlpha}) {
        Key(Qt::Key_K);
        EXPECT_EQ(stage.m_treatment.key, expected);
        EXPECT_EQ(checkedKey(), expected);
    }
    EXPECT_EQ(stage.m_view.overlayBuilds, builds + 5);
    frame->CommandAction(ID_KEY_WHITE)->trigger();
    EXPECT_EQ(stage.m_treatment.key, OverlayKeyWhite);
    frame->CommandAction(ID_TRACKING_FOLLOW)->trigger();
    EXPECT_EQ(checkedKey(), OverlayKeyWhite);
    EXPECT_TRUE(frame->CommandAction(ID_TRACKING_FOLLOW)->isChecked());
    Key(Qt::Key_I);
    EXPECT_TRUE(stage.m_treatment.invert);
    EXPECT_TRUE(frame->CommandAction(ID_PICTURE_INVERT)->isChecked());

    const QString file = Path(QStringLiteral("keys.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    OverlayStage fresh;
    ScriptedDialogs freshDialogs;
    CMainFrame next(fresh, &freshDialogs, &codecs);
    QSettings settings(file, QSettings::IniFormat);
    next.LoadSettings(settings);
    EXPECT_EQ(fresh.m_treatment.key, OverlayKeyWhite);
    EXPECT_TRUE(fresh.m_treatment.invert);
    EXPECT_TRUE(next.CommandAction(ID_KEY_WHITE)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_PICTURE_INVERT)->isChecked());
}

}  // namespace
