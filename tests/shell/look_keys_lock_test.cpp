// The frame's two looks switched by F11, the context menu and Escape; the
// command keys and check marks; the overlay keys; the overlay lock.
#include <gtest/gtest.h>

#include <numbers>

#include <QScreen>
#include <QSettings>

#include "FrameFixture.h"
#include "capture/CameraCommand.h"

namespace {

using Looks = FrameFixture;

// Client size over frame size, as the painter scales the camera picture.
void ExpectScaleFitsTheView(const OverlayStage& stage, const CChildView* view) {
    const QSize client = view->ClientSize();
    EXPECT_FLOAT_EQ(stage.m_fScaleX, static_cast<float>(client.width() / 1280.0));
    EXPECT_FLOAT_EQ(stage.m_fScaleY, static_cast<float>(client.height() / 720.0));
    EXPECT_EQ(stage.m_imgBack.GetWidth(), client.width());
    EXPECT_EQ(stage.m_imgBack.GetHeight(), client.height());
}

TEST_F(Looks, F11ContextItemAndEscapeSwitchLooksAndTheScaleFollows) {
    frame->Camera().SetSource("test");
    frame->OnCommand(ID_CAMERA_START);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.m_frames.IsNull(); }, 5000));
    ASSERT_TRUE(frame->InCameraLook());
    const QSize cameraLook = view->size();
    ExpectScaleFitsTheView(stage, view);

    // F11: the framed window with its menu, at its earlier size.
    Key(Qt::Key_F11);
    EXPECT_FALSE(frame->InCameraLook());
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(frame->isMaximized());
    ASSERT_NE(frame->menuWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() != cameraLook; }, 2000));
    EXPECT_LT(view->width(), cameraLook.width());
    ExpectScaleFitsTheView(stage, view);
    EXPECT_FALSE(MenuItem(U("全画面表示(&U)"))->isChecked());
    // The menu works again.
    MenuItem(U("重ね画像(&O)"))->trigger();
    EXPECT_EQ(stage.m_bOverlayVisible, 0);

    // F11 again, then Escape.
    Key(Qt::Key_F11);
    EXPECT_TRUE(frame->InCameraLook());
    EXPECT_EQ(frame->menuWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() == cameraLook; }, 2000));
    ExpectScaleFitsTheView(stage, view);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(frame->InCameraLook());
    ASSERT_NE(frame->menuWidget(), nullptr);
    Key(Qt::Key_Escape);  // nothing to leave
    EXPECT_FALSE(frame->InCameraLook());

    // The context menu's item, with its check mark.
    EXPECT_TRUE(ContextMenu({20, 20}, U("全画面表示(&U)")).contains(U("[ ] 全画面表示(&U)")));
    EXPECT_TRUE(frame->InCameraLook());
    EXPECT_TRUE(ContextMenu({20, 20}, U("全画面表示(&U)")).contains(U("[x] 全画面表示(&U)")));
    EXPECT_FALSE(frame->InCameraLook());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() != cameraLook; }, 2000));
    ExpectScaleFitsTheView(stage, view);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// F11 pressed faster than a window manager carries out each switch: the
// frame ends in the look the presses ask for, the framed window at its own
// place, and only that place is ever remembered.
TEST_F(Looks, FastF11SwitchesEndFramedInTheFramedWindowsPlace) {
    const QRect framed(60, 70, 520, 400);
    frame->setGeometry(framed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == framed; }, 2000));
    const QRect screen = frame->screen()->availableGeometry();
    auto savedPlace = [&] {
        QSettings settings(Path("settings.ini"), QSettings::IniFormat);
        frame->SaveSettings(settings);
        return settings.value("window/geometry").toRect();
    };

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Key(Qt::Key_F11);
        EXPECT_EQ(frame->InCameraLook(), i % 2 == 0);
        EXPECT_EQ(savedPlace(), framed);
        QTest::qWait(100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == framed; }, 2000));
    EXPECT_FALSE(frame->InCameraLook());
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(frame->menuWidget(), nullptr);

    // The window system reports the camera look's size late, after the switch
    // back (as a window manager does when F11 comes quickly): the framed
    // window goes back to its place, and neither the next camera look nor the
    // settings take that size for it.
    frame->setGeometry(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == framed; }, 2000));
    EXPECT_EQ(savedPlace(), framed);
    frame->setGeometry(screen);
    Key(Qt::Key_F11);
    EXPECT_TRUE(frame->InCameraLook());
    EXPECT_EQ(savedPlace(), framed);
    Key(Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == framed; }, 2000));
    EXPECT_EQ(savedPlace(), framed);

    // The user's own moves of the framed window are kept.
    const QRect moved(90, 40, 500, 380);
    frame->setGeometry(moved);
    Key(Qt::Key_F11);
    Key(Qt::Key_F11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == moved; }, 2000));
    EXPECT_EQ(savedPlace(), moved);
}

TEST_F(Looks, CommandKeysWorkInBothLooksAndTogglesShowTheirState) {
    const std::pair<const char*, const char*> shown[] = {
        {"画像保存(&S)", "Ctrl+S"}, {"アプリケーションの終了(&X)", "Ctrl+Q"},
        {"画像(&P)", "Ctrl+O"},     {"カメラ(&C)", "F5"},
        {"追跡(&T)", "Ctrl+T"},     {"重ね画像(&O)", "Ctrl+H"},
        {"リセット(&R)", "Ctrl+R"}, {"重ね画像を固定(&L)", "Ctrl+L"},
        {"全画面表示(&U)", "F11"},
    };
    for (const auto& [text, key] : shown) {
        QAction* a = MenuItem(U(text));
        ASSERT_NE(a, nullptr) << text;
        EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(key)) << text;
    }

    OpenPicture();
    Key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
    EXPECT_FALSE(MenuItem(U("重ね画像(&O)"))->isChecked());
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_TRUE(MenuItem(U("追跡(&T)"))->isChecked());
    EXPECT_EQ(
        ContextMenu({20, 20}, QString()).filter(U("] ")),
        (QStringList{U("[ ] 重ね画像表示・非表示"), U("[x] 追跡"), U("[ ] 全画面表示(&U)"), U("[ ] 一時停止(&Z)"),
                     U("[ ] グリッド(&G)"), U("[ ] 線画(&N)"), U("[ ] 遠近補正(&P)"), U("[ ] 重ね画像を固定(&L)"),
                     U("[x] 正確(&E)"), U("[ ] 追従(&F)"), U("[ ] 画像の左右反転(&R)"), U("[ ] 画像の上下反転(&D)"),
                     U("[ ] 左右反転(&M)"), U("[ ] 上下反転(&U)"), U("[ ] 縦横比を保つ(&A)"), U("[ ] 録画(&R)"),
                     U("[ ] 仮想カメラ(&V)"), U("[ ] ハンドルを強調(&E)")}));

    // Without the menu the keys still reach their commands.
    Key(Qt::Key_F11);
    ASSERT_EQ(frame->menuWidget(), nullptr);
    Key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(stage.m_bOverlayVisible, 1);
    stage.m_nOverlayX = 30;
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    Key(Qt::Key_O, Qt::ControlModifier);  // the open dialog, cancelled
    EXPECT_EQ(dialogs.requests.size(), 2u);
    dialogs.answers.push_back(Path("snap.bmp").toStdString());
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitForSaves(*frame));
    EXPECT_EQ(dialogs.boxes.back(), "保存しました");
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(frame->isVisible());
}

// The context menu shows the main menu's keys: its own items keep their texts
// and show the key of the main menu's item for the same command; the frame's
// items are the main menu's own.
TEST_F(Looks, ContextMenuShowsTheMainMenusKeys) {
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator() && a->menu() == nullptr) seen << a->text() + " = " + a->shortcut().toString();
        }
        menu->close();
    });
    RightClick(view, {20, 20});
    const QStringList own{U("カメラ = F5"),
                          U("画像 = Ctrl+O"),
                          U("重ね画像表示・非表示 = Ctrl+H"),
                          U("パラメータ　リセット = Ctrl+R"),
                          U("追跡 = Ctrl+T"),
                          U("画像保存 = Ctrl+S"),
                          U("終了 = Ctrl+Q")};
    for (const QString& item : own) EXPECT_TRUE(seen.contains(item)) << item.toStdString();
    for (const QString& item : seen) {
        const QString text = item.section(QStringLiteral(" = "), 0, 0);
        if (const QAction* main = MenuItem(text)) {
            EXPECT_EQ(item, text + " = " + main->shortcut().toString());
        } else {
            EXPECT_TRUE(own.contains(item)) << item.toStdString();
        }
    }

    // The keys still act once the menu has gone, exactly once.
    OpenPicture();
    Key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
}

TEST_F(Looks, OverlayKeysMoveZoomTurnAndFadeLikeTheMouse) {
    OpenPicture();
    stage.m_bHandles = false;
    Key(Qt::Key_Right);
    Key(Qt::Key_Down);
    EXPECT_EQ(stage.m_nOverlayX, 1);
    EXPECT_EQ(stage.m_nOverlayY, 1);
    EXPECT_TRUE(stage.m_bHandles);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Left);
    Key(Qt::Key_Up);
    EXPECT_EQ(stage.m_nOverlayX, 10);
    EXPECT_EQ(stage.m_nOverlayY, 10);
    // The screen shows it there.
    QImage screen = Screen();
    EXPECT_EQ(screen.pixel(9, 60), qRgb(0, 0, 0));
    ExpectBlended(screen.pixel(35, 60), kLeftColour, 50, "moved overlay");

    // + zooms as a 10-pixel zoom drag would, about the centre (60, 60).
    Key(Qt::Key_Plus);
    EXPECT_FLOAT_EQ(stage.m_fZoom, 1.05f);
    EXPECT_EQ(stage.m_nOverlayX + stage.m_imgOverlay.GetWidth() / 2, 60);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 104);
    Key(Qt::Key_Minus);
    EXPECT_NEAR(stage.m_fZoom, 1.0f, 1e-6);
    auto overlayBytes = [&] {
        const CImage& o = stage.m_imgOverlay;
        return QByteArray(reinterpret_cast<const char*>(o.GetStorage()), static_cast<qsizetype>(o.GetStorageSize()));
    };
    const QByteArray upright = overlayBytes();

    // ] turns clockwise by a degree, Shift by 15; [ back.
    Key(Qt::Key_BracketRight);
    EXPECT_NEAR(stage.m_fAngle, -std::numbers::pi / 180, 1e-6);
    Key(Qt::Key_BracketRight, Qt::ShiftModifier);
    EXPECT_NEAR(stage.m_fAngle, -16 * std::numbers::pi / 180, 1e-5);
    EXPECT_NE(overlayBytes(), upright);         // rebuilt turned
    Key(Qt::Key_BraceLeft, Qt::ShiftModifier);  // Shift+[ on a US keyboard
    Key(Qt::Key_BracketLeft);
    EXPECT_NEAR(stage.m_fAngle, 0.0, 1e-5);

    // Page Up and Down fade by a sixteenth of the range, by one with Shift.
    Key(Qt::Key_PageUp);
    EXPECT_EQ(stage.m_byAlpha, 66);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(stage.m_byAlpha, 34);
    Key(Qt::Key_PageUp, Qt::ShiftModifier);
    Key(Qt::Key_PageDown, Qt::ShiftModifier);
    Key(Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_byAlpha, 33);

    // A hidden overlay ignores the keys.
    const int x = stage.m_nOverlayX;
    frame->OnCommand(ID_OVERLAY_TOGGLE);
    Key(Qt::Key_Left);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(stage.m_nOverlayX, x);
    EXPECT_EQ(stage.m_byAlpha, 33);
}

// Page Up and Page Down stop at fully opaque and fully transparent; the wheel
// goes on wrapping around at both ends.
TEST_F(Looks, FadeKeysHoldAtTheEndsWhereTheWheelWraps) {
    OpenPicture();
    struct Case {
        uint8_t start;
        int key;
        bool shift;
        int presses;
        uint8_t held;
    };
    const Case cases[] = {
        {230, Qt::Key_PageUp, false, 1, 246}, {230, Qt::Key_PageUp, false, 2, 255},
        {255, Qt::Key_PageUp, false, 1, 255}, {25, Qt::Key_PageDown, false, 1, 9},
        {25, Qt::Key_PageDown, false, 2, 0},  {0, Qt::Key_PageDown, false, 1, 0},
        {253, Qt::Key_PageUp, true, 3, 255},  {2, Qt::Key_PageDown, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.start} << (c.key == Qt::Key_PageUp ? " up x" : " down x") << c.presses
                                        << (c.shift ? " with Shift" : ""));
        stage.m_byAlpha = c.start;
        for (int i = 0; i < c.presses; ++i) Key(c.key, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(stage.m_byAlpha, c.held);
    }
    // The screen shows the held ends: the overlay fully there, then gone.
    stage.m_byAlpha = 254;
    Key(Qt::Key_PageUp);
    Key(Qt::Key_PageUp);
    QApplication::processEvents();
    EXPECT_EQ(Screen().pixel(25, 60), kLeftColour);
    stage.m_byAlpha = 1;
    Key(Qt::Key_PageDown);
    QApplication::processEvents();
    EXPECT_EQ(Screen().pixel(25, 60), qRgb(0, 0, 0));

    // The wheel wraps as it always has.
    stage.m_byAlpha = 254;
    Wheel(view, {50, 50}, 120);
    EXPECT_EQ(stage.m_byAlpha, 2);
    Wheel(view, {50, 50}, -120);
    EXPECT_EQ(stage.m_byAlpha, 254);
}

TEST_F(Looks, LockedOverlayIgnoresTheMouseButTheContextMenuWorks) {
    OpenPicture();
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(view->IsLocked());
    EXPECT_TRUE(MenuItem(U("重ね画像を固定(&L)"))->isChecked());

    Hover(view, {50, 50});
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    Press(view, {50, 50});  // the centre box: would zoom
    DragTo(view, {90, 50});
    Release(view, {90, 50});
    Press(view, {5, 50});  // the body: would move
    DragTo(view, {205, 150});
    Release(view, {205, 150});
    SendMouse(view, QEvent::MouseButtonDblClick, {300, 300}, Qt::LeftButton, Qt::LeftButton);
    DragTo(view, {50, 300});
    Release(view, {50, 300});
    Wheel(view, {50, 50}, 120);
    Key(Qt::Key_Right);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_fAngle, 0.0f);
    EXPECT_EQ(stage.m_byAlpha, 50);
    EXPECT_EQ(stage.m_nDragMode, DragNone);

    // The right button's menu still works, and shows the lock.
    EXPECT_TRUE(ContextMenu({50, 50}, U("重ね画像表示・非表示")).contains(U("[x] 重ね画像を固定(&L)")));
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
    ContextMenu({50, 50}, U("重ね画像を固定(&L)"));
    EXPECT_FALSE(view->IsLocked());
    frame->OnCommand(ID_OVERLAY_TOGGLE);
    Press(view, {5, 50});
    DragTo(view, {205, 150});
    Release(view, {205, 150});
    EXPECT_EQ(stage.m_nOverlayX, 200);
}

}  // namespace
