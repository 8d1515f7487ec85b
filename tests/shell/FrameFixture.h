// A main frame with its view on the offscreen platform, scripted dialogs and a
// temporary folder, for the tests of the frame's keys, looks and menus.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

#include "ShellTestUtil.h"
#include "overlay/QtCodecs.h"
#include "shell/MainFrame.h"
#include "view/ChildView.h"

// Runs the window's events until every snapshot the frame was given has been
// written and its outcome shown; the bound only keeps a broken save from
// holding the test for good.
inline bool WaitForSaves(CMainFrame& frame) {
    return QTest::qWaitFor([&] { return frame.SavesUnderWay() == 0; }, 120000);
}

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        frame = std::make_unique<CMainFrame>(stage, &dialogs, &codecs);
        frame->resize(640, 480);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        view = frame->View();
        view->setFocus();
    }
    void TearDown() override { frame.reset(); }

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    std::string WritePicture(const QString& name = QStringLiteral("picture.png")) {
        const QString path = Path(name);
        EXPECT_TRUE(HalvesPicture().save(path));
        return path.toStdString();
    }
    // Opens the halves picture through the open command: a 100x100 overlay at (0, 0).
    void OpenPicture() {
        dialogs.answers.push_back(WritePicture());
        frame->OnCommand(ID_PICTURE_OPEN);
        QApplication::processEvents();
        ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    }
    void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // A closed pop-up may leave no window active; keys go to the frame.
        QApplication::setActiveWindow(frame.get());
        view->setFocus();
        QTest::keyClick(view, static_cast<Qt::Key>(key), m);
        QApplication::processEvents();
    }
    // The main menu's item with this text, or null.
    QAction* MenuItem(const QString& text) const {
        if (frame->menuWidget() == nullptr) return nullptr;
        for (QAction* popup : frame->menuWidget()->actions()) {
            for (QAction* a : popup->menu()->actions()) {
                if (a->text() == text) return a;
            }
        }
        return nullptr;
    }
    // Right-clicks the view, chooses the item with this text (or closes the
    // menu for an empty one) and runs what was posted. Returns the texts seen
    // with their check marks ("[x] " or "[ ] " before a checkable item).
    QStringList ContextMenu(QPoint p, const QString& choose) {
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                seen << (a->isCheckable() ? (a->isChecked() ? "[x] " : "[ ] ") : "") + a->text();
                if (!choose.isEmpty() && a->text() == choose) pick = a;
            }
            ChooseOrClose(menu, pick);
        });
        RightClick(view, p);
        return seen;
    }
    QImage Screen() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    OverlayStage stage;
    ScriptedDialogs dialogs;
    QtCodecs codecs;
    std::unique_ptr<CMainFrame> frame;
    CChildView* view = nullptr;
    QTemporaryDir m_dir;
};

inline QString U(const char* s) { return QString::fromUtf8(s); }
