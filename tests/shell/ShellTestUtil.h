// Shared by the shell tests: scripted dialogs, synthetic pointer events and
// picture fixtures written into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "common/Dialogs.h"

// Records every box and answers the file dialogs from a queue (cancel when empty).
class ScriptedDialogs : public IDialogs {
public:
    void ErrorBox(std::string_view t) override { boxes.push_back("Error: " + std::string(t)); }
    void AppMessageBox(std::string_view t) override { boxes.push_back(std::string(t)); }
    void ViewMessageBox(std::string_view t) override { boxes.push_back("view: " + std::string(t)); }
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        requests.push_back(r);
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> boxes;
};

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
inline void DragTo(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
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
