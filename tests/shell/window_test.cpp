// The framed window: its least size, its place after the camera look, and
// the keyboard focus it takes.
#include <gtest/gtest.h>

#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "FrameFixture.h"
#include "shell/Translation.h"

namespace {

class Window : public FrameFixture {};

// The menu bar hides the items it has no room for behind its extension button.
bool AllMenusShown(const QMainWindow& frame) {
    const auto* bar = qobject_cast<const QMenuBar*>(frame.menuWidget());
    if (bar == nullptr) return false;
    for (const QToolButton* b : bar->findChildren<QToolButton*>()) {
        if (b->isVisibleTo(bar)) return false;
    }
    return true;
}

TEST(WindowSize, AtItsLeastTheMenuBarStaysOnOneLineInEitherLanguage) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        Translation translation;
        EXPECT_EQ(translation.Install(english ? QLocale(QLocale::English) : QLocale(QLocale::Japanese, QLocale::Japan)),
                  english);
        OverlayStage stage;
        ScriptedDialogs dialogs;
        QtCodecs codecs;
        CMainFrame frame(stage, &dialogs, &codecs);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        EXPECT_TRUE(AllMenusShown(frame));
        frame.resize(1, 1);
        QApplication::processEvents();
        EXPECT_TRUE(AllMenusShown(frame));
        if (english) continue;  // its menu bar is narrower than the window's least
        // The Japanese menus spill at 400 pixels; one pixel less than the
        // least would hide the last menu.
        EXPECT_GT(frame.width(), 400);
        frame.setMinimumSize(frame.width() - 1, frame.minimumHeight());
        frame.resize(frame.width() - 1, frame.height());
        QApplication::processEvents();
        EXPECT_FALSE(AllMenusShown(frame));
    }
}

// A first start in the camera look leaves a place never framed at the
// screen's corner; back in the framed window, its frame is on the screen.
TEST_F(Window, BackFromTheCameraLookTheFrameIsOnTheScreen) {
    const QRect screen = frame->screen()->availableGeometry();
    // A place whose frame lies partly above the screen, from the settings
    // or as the window was when the camera look began.
    for (const bool fromSettings : {false, true}) {
        SCOPED_TRACE(fromSettings ? "from the settings" : "before the camera look");
        frame->setGeometry(0, 0, 500, 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry().size() == QSize(500, 400); }, 2000));
        Key(Qt::Key_F11);
        ASSERT_TRUE(frame->InCameraLook());
        if (fromSettings) {
            {
                QSettings settings(Path("settings.ini"), QSettings::IniFormat);
                settings.setValue("window/geometry", QRect(0, 0, 500, 400));
            }
            QSettings settings(Path("settings.ini"), QSettings::IniFormat);
            frame->LoadSettings(settings);
        }
        Key(Qt::Key_F11);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry().size() == QSize(500, 400); }, 2000));
        EXPECT_TRUE(screen.contains(frame->frameGeometry()));
        EXPECT_GT(frame->geometry().top(), screen.top());
    }
}

// Without a window manager, showing the window and the pointer entering it
// are all that can give it the keys.
TEST_F(Window, TakesTheFocusWhenShownAndWhenThePointerEnters) {
    QWidget other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    frame->hide();
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
}

}  // namespace
