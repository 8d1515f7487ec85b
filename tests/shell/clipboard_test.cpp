// Ctrl+C puts the view on the clipboard as a snapshot would save it; Ctrl+V
// opens the clipboard's image as the overlay picture, as an opened file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>
#include <vector>

#include "FrameFixture.h"

namespace {

using Clipboard = FrameFixture;

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

TEST_F(Clipboard, CopyGivesTheSnapshotAndPasteOpensItAsThePicture) {
    OpenPicture();
    stage.m_nOverlayX = 30;
    QApplication::processEvents();
    view->repaint();

    // Ctrl+C: the same picture that Ctrl+S writes.
    Key(Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    dialogs.answers.push_back(Path("snap.png").toStdString());
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitForSaves(*frame));
    ASSERT_EQ(dialogs.boxes, std::vector<std::string>{"保存しました"});
    const QImage saved(Path("snap.png"));
    ASSERT_EQ(saved.size(), view->ClientSize());
    EXPECT_EQ(Rgb32(copied), Rgb32(saved));

    // Ctrl+V: the copied view becomes the picture, at the top-left corner,
    // unzoomed, with its handles, as an opened file would.
    stage.m_fZoom = 1.5f;
    stage.m_bHandles = false;
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), saved.width());
    EXPECT_EQ(stage.m_imgPicture.GetHeight(), saved.height());
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_TRUE(stage.m_bHandles);
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // Any image: the screen shows it blended as the picture.
    QImage green(40, 30, QImage::Format_RGB32);
    green.fill(qRgb(20, 200, 40));
    QGuiApplication::clipboard()->setImage(green);
    Key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(stage.m_imgPicture.GetWidth(), 40);
    stage.m_byAlpha = 255;
    QApplication::processEvents();
    const QPoint centre(stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2,
                        stage.m_nOverlayY + stage.m_imgOverlay.GetHeight() / 2);
    EXPECT_EQ(Screen().pixel(centre), qRgb(20, 200, 40));
}

TEST_F(Clipboard, PasteWithoutAnImageKeepsThePictureAndSaysSo) {
    OpenPicture();
    const int width = stage.m_imgPicture.GetWidth();
    stage.m_nOverlayX = 30;
    QGuiApplication::clipboard()->setText(QStringLiteral("words, not a picture"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"クリップボードに画像がありません"});
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), width);
    EXPECT_EQ(stage.m_nOverlayX, 30);
    QGuiApplication::clipboard()->clear();
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes.back(), "クリップボードに画像がありません");
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), width);
}

// Offers the bytes under each type, as another program's clipboard does.
void OfferEncoded(const std::vector<std::pair<QString, QByteArray>>& offers) {
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : offers) data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// The PNG header of a picture too large for any overlay, with a data chunk
// behind it, so that the header is read whole: its size is known before any
// decoding.
QByteArray PngHeaderOf16000Square() {
    QByteArray png = HugePngHeader(16000, 16000);
    QByteArray idat("IDAT");
    idat.append("\x78\x9c", 2);
    QByteArray chunk;
    PutBE32(chunk, 2);
    chunk.append(idat);
    PutBE32(chunk, Crc32(idat));
    png.insert(png.size() - 12, chunk);  // before IEND
    return png;
}

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Encoded pictures open as a file of theirs would: sized by their header
// first, decoded off the window's thread when large, refused with the
// file's message when they cannot make an overlay or do not decode.
TEST_F(Clipboard, EncodedPicturesPasteAsTheirFilesOpen) {
    QImage wide(4000, 1000, QImage::Format_RGB32);  // kLargePicturePixels
    wide.fill(qRgb(10, 160, 90));
    QImage small(30, 20, QImage::Format_RGB32);
    small.fill(qRgb(200, 30, 30));
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> offers;
        int width;  // of the picture put in place; 0 for none
        bool offThread;
    };
    const Case cases[] = {
        {"large PNG", {{"image/png", Encoded(wide, "PNG")}}, 4000, true},
        {"PNG first", {{"image/bmp", Encoded(wide, "BMP")}, {"image/png", Encoded(small, "PNG")}}, 30, false},
        {"another type", {{"text/plain", "words"}, {"image/bmp", Encoded(small, "BMP")}}, 30, false},
        {"header too large", {{"image/png", PngHeaderOf16000Square()}}, 0, true},
        {"not a picture", {{"image/png", "not a picture at all"}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.boxes.clear();
        OpenPicture();
        OfferEncoded(c.offers);
        frame->OnCommand(ID_EDIT_PASTE);
        EXPECT_EQ(frame->Busy(), c.offThread);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->Busy(); }, 30000));
        QApplication::processEvents();
        EXPECT_EQ(stage.m_imgPicture.GetWidth(), c.width);
        const std::vector<std::string> failed{"重ね画像の作成失敗"};
        EXPECT_EQ(dialogs.boxes, c.width != 0 ? std::vector<std::string>{} : failed);
    }
}

// Both in the Edit menu with their keys, which also act in the camera look.
TEST_F(Clipboard, EditMenuAndKeysInBothLooks) {
    const QList<QAction*> popups = frame->menuWidget()->actions();
    ASSERT_GE(popups.size(), 2);
    EXPECT_EQ(popups[1]->text(), U("編集(&E)"));
    QStringList items;
    for (QAction* a : popups[1]->menu()->actions()) items << a->text() + " " + a->shortcut().toString();
    EXPECT_EQ(items, (QStringList{U("元に戻す(&U) Ctrl+Z"), U("やり直し(&R) Ctrl+Shift+Z"), U(" "),
                                  U("コピー(&C) Ctrl+C"), U("貼り付け(&P) Ctrl+V")}));

    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(qRgb(220, 10, 10));
    QGuiApplication::clipboard()->setImage(red);
    Key(Qt::Key_F11);
    ASSERT_EQ(frame->menuWidget(), nullptr);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 20);
    QGuiApplication::clipboard()->clear();
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), view->ClientSize());
    // The standard Ctrl+Insert and Shift+Insert copy and paste too.
    QGuiApplication::clipboard()->setImage(red.scaled(8, 4));
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_imgPicture.GetWidth(), 8);
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
