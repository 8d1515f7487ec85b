// Shared by the shell tests: scripted dialogs, synthetic pointer events and
// picture fixtures written into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "common/Dialogs.h"
#include "support/ScriptedDialogs.h"

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    SendMouse(w, QEvent::MouseButtonPress, p, b, b);
}
inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
// A right click: the press opens the view's context menu, whose handler runs
// inside it; the release and pending events follow.
inline void RightClick(QWidget* w, QPoint p) {
    Press(w, p, Qt::RightButton);
    Release(w, p, Qt::RightButton);
    QApplication::processEvents();
}
// Chooses `pick` in an open menu with the keyboard, or closes the menu without it.
inline void ChooseOrClose(QMenu* menu, QAction* pick) {
    if (pick) {
        menu->setActiveAction(pick);
        QTest::keyClick(menu, Qt::Key_Return);
    } else {
        menu->close();
    }
}
inline void DragTo(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
}
// A press, a move halfway and to `to`, and the release there.
inline void Drag(QWidget* w, QPoint from, QPoint to) {
    Press(w, from);
    DragTo(w, (from + to) / 2);
    DragTo(w, to);
    Release(w, to);
    QApplication::processEvents();
}
inline void Hover(QWidget* w, QPoint p) { SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
inline void Wheel(QWidget* w, QPoint p, int delta) {
    QWheelEvent e(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A 71x71 picture (a 100x100 overlay at zoom 1): left half kLeftColour, right half kRightColour.
inline const QRgb kLeftColour = qRgb(250, 90, 30);
inline const QRgb kRightColour = qRgb(30, 90, 250);
inline QImage HalvesPicture() {
    QImage image(71, 71, QImage::Format_RGB32);
    for (int y = 0; y < 71; ++y) {
        for (int x = 0; x < 71; ++x) image.setPixel(x, y, x < 35 ? kLeftColour : kRightColour);
    }
    return image;
}

// A channel of colour c blended with constant opacity a over black, within rounding.
inline void ExpectBlended(QRgb screen, QRgb c, int a, const char* where) {
    auto near = [a](int got, int v) { return std::abs(got - v * a / 255) <= 1; };
    EXPECT_TRUE(near(qRed(screen), qRed(c)) && near(qGreen(screen), qGreen(c)) && near(qBlue(screen), qBlue(c)))
        << where << ": got " << qRed(screen) << "," << qGreen(screen) << "," << qBlue(screen) << " alpha " << a;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline uint32_t Crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutBE32(QByteArray& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}
inline void PutLE(QByteArray& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A PNG whose well-formed header claims width x height RGBA pixels, with no
// picture data behind it.
inline QByteArray HugePngHeader(uint32_t width, uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    ihdr.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    PutBE32(png, 13);
    png.append(ihdr);
    PutBE32(png, Crc32(ihdr));
    PutBE32(png, 0);
    png.append("IEND");
    PutBE32(png, Crc32("IEND"));
    return png;
}

// A 24-bit BMP header claiming width x height, with no pixels behind it.
inline QByteArray HugeBmpHeader(int32_t width, int32_t height) {
    QByteArray bmp("BM");
    PutLE(bmp, 54, 4);
    PutLE(bmp, 0, 4);
    PutLE(bmp, 54, 4);
    PutLE(bmp, 40, 4);
    PutLE(bmp, static_cast<uint32_t>(width), 4);
    PutLE(bmp, static_cast<uint32_t>(height), 4);
    PutLE(bmp, 1, 2);
    PutLE(bmp, 24, 2);
    for (int i = 0; i < 6; ++i) PutLE(bmp, 0, 4);
    return bmp;
}

// Picture files that cannot be decoded, named after their fault; "missing.png" is never written.
inline const char* const kBadPictures[] = {"truncated.png", "empty.png",    "text.png",   "huge.png",
                                           "huge.bmp",      "negative.bmp", "missing.png"};
inline void WriteBadPictures(const QString& dir) {
    QByteArray good;
    QBuffer buffer(&good);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(HalvesPicture().save(&buffer, "PNG"));
    WriteBytes(dir + "/truncated.png", good.left(good.size() / 2));
    WriteBytes(dir + "/empty.png", QByteArray());
    WriteBytes(dir + "/text.png", "this is not a picture\n");
    WriteBytes(dir + "/huge.png", HugePngHeader(40000, 40000));
    WriteBytes(dir + "/huge.bmp", HugeBmpHeader(50000, 50000));
    WriteBytes(dir + "/negative.bmp", HugeBmpHeader(-5, 7));
}
