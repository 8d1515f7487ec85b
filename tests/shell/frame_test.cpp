#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStatusBar>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <unistd.h>
#include <numbers>

#include "FrameFixture.h"
#include "ShellTestUtil.h"
#include "capture/CameraCommand.h"
#include "overlay/QtCodecs.h"
#include "shell/AboutDlg.h"
#include "shell/App.h"
#include "support/CameraTestUtil.h"
#include "shell/MainFrame.h"
#include "support/ImageTestUtil.h"
#include "view/ChildView.h"

namespace {

// One menu entry as the tables give it: text and id, or a separator.
struct Entry {
    QString text;
    int id;  // 0 for a separator
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.text.toStdString() << " " << e.id; }
const Entry kSeparator{QString(), 0};
Entry E(const char* text, int id) { return {QString::fromUtf8(text), id}; }

std::vector<Entry> EntriesOf(const QMenu* menu) {
    std::vector<Entry> out;
    for (const QAction* a : menu->actions())
        out.push_back(a->isSeparator() ? kSeparator : Entry{a->text(), a->data().toInt()});
    return out;
}

// The menu's items of the commands of menus 128 and 130, leaving out the
// items added to them (ids from 32800 on, undo and redo, and sub-menus) and
// the separators they leave doubled or trailing.
std::vector<Entry> SpecifiedEntriesOf(const QMenu* menu) {
    std::vector<Entry> out;
    for (const Entry& e : EntriesOf(menu)) {
        const bool added = (e.id >= 32800 && e.id < 57000) || e.id == ID_EDIT_UNDO || e.id == ID_EDIT_REDO;
        if (added || (e.id == 0 && !(e == kSeparator))) continue;
        if (e == kSeparator && (out.empty() || out.back() == kSeparator)) continue;
        out.push_back(e);
    }
    if (!out.empty() && out.back() == kSeparator) out.pop_back();
    return out;
}

class Frame : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        frame->SetClock([] { return LocalTime{2024, 1, 31, 23, 59, 59}; });
        ASSERT_EQ(view->devicePixelRatioF(), 1.0);
    }

    // Writes the halves picture under a name with a space and non-ASCII letters.
    std::string WritePicture(const QString& name = QStringLiteral("重ね 画像.png")) {
        return FrameFixture::WritePicture(name);
    }
    // Triggers the main menu's item with this text, as a click would.
    void MenuCommand(const char* text) {
        for (QAction* popup : frame->menuWidget()->actions()) {
            for (QAction* a : popup->menu()->actions()) {
                if (a->text() == QString::fromUtf8(text)) {
                    a->trigger();
                    return;
                }
            }
        }
        FAIL() << "no menu item " << text;
    }
    // Right-clicks the view at p, chooses the item (or closes the menu when
    // null) and runs what the view posted. Returns the menu's entries.
    std::vector<Entry> ContextMenu(QPoint p, const char* choose, bool checkPlace = false) {
        std::vector<Entry> seen;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen = SpecifiedEntriesOf(menu);
            title = menu->title();
            if (checkPlace) {
                EXPECT_EQ(menu->pos(), view->mapToGlobal(p));
            }
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (choose && a->text() == QString::fromUtf8(choose)) pick = a;
            }
            ChooseOrClose(menu, pick);
        });
        RightClick(view, p);
        EXPECT_EQ(title, QString::fromUtf8("表示されない"));
        return seen;
    }
    // The window shows exactly the back buffer.
    void ExpectScreenIsBackBuffer(const QImage& screen) {
        ASSERT_EQ(screen.width(), stage.m_imgBack.GetWidth());
        ASSERT_EQ(screen.height(), stage.m_imgBack.GetHeight());
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const uint8_t* b = Px(stage.m_imgBack, x, y);
                ASSERT_EQ(screen.pixel(x, y), qRgb(b[2], b[1], b[0])) << x << "," << y;
            }
        }
    }
};

TEST_F(Frame, MainMenuIsMenu128) {
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Mirasoku"));
    const auto* bar = qobject_cast<QMenuBar*>(frame->menuWidget());
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<QString, std::vector<Entry>>> got;
    for (const QAction* popup : bar->actions()) got.emplace_back(popup->text(), SpecifiedEntriesOf(popup->menu()));
    const std::vector<std::pair<QString, std::vector<Entry>>> want = {
        {QString::fromUtf8("ファイル(&F)"),
         {E("画像保存(&S)", 32794), kSeparator, E("アプリケーションの終了(&X)", 57665)}},
        {QString::fromUtf8("編集(&E)"), {E("コピー(&C)", 57634), E("貼り付け(&P)", 57637)}},
        {QString::fromUtf8("入力(&I)"), {E("カメラ(&C)", 32773), kSeparator, E("画像(&P)", 32774)}},
        {QString::fromUtf8("オプション(&O)"), {E("追跡(&T)", 32786)}},
        {QString::fromUtf8("表示(&V)"), {E("重ね画像(&O)", 32776), E("リセット(&R)", 32790)}},
        {QString::fromUtf8("ヘルプ(&H)"), {E("バージョン情報(&A)...", 57664)}},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first);
        EXPECT_EQ(got[i].second, want[i].second) << want[i].first.toStdString();
    }
    // No menu item is greyed; only the toggles carry a check mark.
    for (const QAction* popup : bar->actions()) {
        for (const QAction* a : popup->menu()->actions()) {
            const int id = a->data().toInt();
            if (id == 32794 || id == 57665 || id == 32773 || id == 32774 || id == 32790 || id == 57664) {
                EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
            }
            EXPECT_TRUE(a->isEnabled());
        }
    }
    // The frame has no toolbar and no status bar, and the view fills it.
    EXPECT_TRUE(frame->findChildren<QToolBar*>().isEmpty());
    EXPECT_TRUE(frame->findChildren<QStatusBar*>().isEmpty());
    EXPECT_EQ(frame->centralWidget(), view);
}

TEST_F(Frame, ContextMenuIsMenu130AndForwardsToTheFrame) {
    const std::vector<Entry> want = {
        E("カメラ", 32779),
        E("画像", 32780),
        kSeparator,
        E("重ね画像表示・非表示", 32782),
        E("パラメータ　リセット", 32792),
        kSeparator,
        E("追跡", 32788),
        kSeparator,
        E("画像保存", 32796),
        kSeparator,
        E("終了", 32784),
    };
    EXPECT_EQ(ContextMenu({10, 10}, nullptr, true), want);  // top-left corner at the pointer
    // The space of the reset item is the ideographic space U+3000.
    EXPECT_EQ(want[4].text.at(5), QChar(0x3000));
    EXPECT_TRUE(stage.m_bHandles);  // the right button shows the handles

    ContextMenu({10, 10}, "重ね画像表示・非表示");
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
    ContextMenu({10, 10}, "重ね画像表示・非表示");
    EXPECT_EQ(stage.m_bOverlayVisible, 1);

    stage.m_fZoom = 3.0f;
    stage.m_nOverlayX = 9;
    ContextMenu({10, 10}, "パラメータ　リセット");
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);

    ContextMenu({10, 10}, "画像");  // the open dialog, cancelled
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_FALSE(dialogs.requests[0].save);

    ContextMenu({10, 10}, "追跡");
    EXPECT_EQ(stage.m_nTracking, TrackingOn);

    ContextMenu({10, 10}, "終了");
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(Frame, OpenDragRotateZoomFadeHideResetAndSave) {
    const std::string picture = WritePicture();
    dialogs.answers.push_back(picture);
    MenuCommand("画像(&P)");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].defaultExtension, "bmp");
    EXPECT_TRUE(dialogs.requests[0].fileMustExist);
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_EQ(stage.m_imgPicture.GetWidth(), 71);
    ASSERT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_FALSE(stage.m_bHandles);  // posted: shown once the command has returned
    QApplication::processEvents();
    EXPECT_TRUE(stage.m_bHandles);
    // The handle frames add the opacity to what lies under them.
    EXPECT_EQ(Screen().pixel(10, 50), qRgb(50, 50, 50));

    // Drag the body from (5, 50) to (205, 150).
    Press(view, {5, 50});
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
    DragTo(view, {105, 100});
    DragTo(view, {205, 150});
    Release(view, {205, 150});
    EXPECT_EQ(stage.m_nOverlayX, 200);
    EXPECT_EQ(stage.m_nOverlayY, 100);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    QImage screen = Screen();
    ExpectScreenIsBackBuffer(screen);
    ExpectBlended(screen.pixel(225, 150), kLeftColour, 50, "left half");
    ExpectBlended(screen.pixel(275, 150), kRightColour, 50, "right half");
    EXPECT_EQ(screen.pixel(199, 150), qRgb(0, 0, 0));

    // Rotate by the top-left handle a quarter turn clockwise: the left half
    // comes to the top.
    Hover(view, {215, 115});
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    Press(view, {215, 115});
    DragTo(view, {285, 115});
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    Release(view, {285, 115});
    EXPECT_NEAR(stage.m_fAngle, -std::numbers::pi / 2, 1e-6);
    EXPECT_EQ(stage.m_nOverlayX, 200);
    screen = Screen();
    ExpectBlended(screen.pixel(250, 125), kLeftColour, 50, "top after the turn");
    ExpectBlended(screen.pixel(250, 175), kRightColour, 50, "bottom after the turn");

    // Zoom by the centre box: 20 pixels right, about the centre (250, 150).
    Hover(view, {250, 150});
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    Press(view, {250, 150});
    DragTo(view, {270, 150});
    Release(view, {270, 150});
    EXPECT_NEAR(stage.m_fZoom, 1.1f, 1e-6);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 110);  // picture 78x78 on a canvas of trunc(78 * sqrt 2)
    EXPECT_EQ(stage.m_nOverlayX, 195);
    EXPECT_EQ(stage.m_nOverlayY, 95);

    // Fade with the wheel: one notch forward adds 4.
    Wheel(view, {250, 150}, 120);
    EXPECT_EQ(stage.m_byAlpha, 54);
    screen = Screen();
    ExpectScreenIsBackBuffer(screen);
    ExpectBlended(screen.pixel(250, 115), kLeftColour, 54, "faded top");

    // Hide through the menu, reset through the context menu: still hidden.
    MenuCommand("重ね画像(&O)");
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
    EXPECT_EQ(Screen().pixel(250, 115), qRgb(0, 0, 0));
    ContextMenu({400, 400}, "パラメータ　リセット");
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_fAngle, 0.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_byAlpha, 54);
    EXPECT_EQ(stage.m_bOverlayVisible, 0);
    MenuCommand("重ね画像(&O)");
    screen = Screen();
    ExpectBlended(screen.pixel(25, 50), kLeftColour, 54, "shown again at the corner");

    // Save the view as BMP and PNG and read the files back.
    for (const char* name : {"snap.bmp", "snap.PNG"}) {
        dialogs.answers.push_back(Path(QString::fromUtf8(name)).toStdString());
        MenuCommand("画像保存(&S)");
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_EQ(dialogs.boxes.back(), "保存しました") << name;
        EXPECT_EQ(dialogs.requests.back().initialName, "20240131235959");
        EXPECT_TRUE(dialogs.requests.back().save);
        const QImage saved(Path(QString::fromUtf8(name)));
        ASSERT_FALSE(saved.isNull()) << name;
        ExpectScreenIsBackBuffer(saved.convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_EQ(QImageReader(Path("snap.bmp")).format(), "bmp");
    EXPECT_EQ(QImageReader(Path("snap.PNG")).format(), "png");

    // A format Qt reads but does not write, and no extension: the dialog
    // says the type is unknown before it would ask to create the file, and
    // nothing is written.
    for (const char* name : {"snap.gif", "snap"}) {
        dialogs.answers.push_back(Path(QString::fromUtf8(name)).toStdString());
        MenuCommand("画像保存(&S)");
        EXPECT_EQ(frame->SavesUnderWay(), 0);
        EXPECT_EQ(dialogs.boxes.back(), std::string("refused: ") + kMsgUnknownSaveType + "\n" + name);
        EXPECT_FALSE(QFileInfo::exists(Path(QString::fromUtf8(name)))) << name;
    }
    // Nothing left beside the files but the files.
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("snap.PNG"), QStringLiteral("snap.bmp"), QStringLiteral("重ね 画像.png")}));
}

// Through the save command: a name of the longest length the system takes is
// saved; a folder without write bits keeps its files, also for root.
TEST_F(Frame, SavesUnderTheLongestNameAndNotIntoAReadOnlyFolder) {
    QString name;
    for (int i = 0; i < 80; ++i) name += U("画");  // 3 bytes each
    name += QStringLiteral("aaaaaaaaaaa.png");
    ASSERT_EQ(name.toUtf8().size(), 255);
    dialogs.answers.push_back(Path(name).toStdString());
    MenuCommand("画像保存(&S)");
    ASSERT_TRUE(WaitForSaves(*frame));
    EXPECT_EQ(dialogs.boxes.back(), "保存しました");
    EXPECT_FALSE(QImage(Path(name)).isNull());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    if (geteuid() != 0) GTEST_SKIP() << "only root can write into a folder without write bits";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("locked")));
    const QString locked = Path(QStringLiteral("locked"));
    QFile old(locked + QStringLiteral("/old.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
    for (const char* file : {"/old.png", "/new.png"}) {
        dialogs.answers.push_back((locked + QString::fromUtf8(file)).toStdString());
        MenuCommand("画像保存(&S)");
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_EQ(dialogs.boxes.back(), "保存失敗") << file;
    }
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.png")});
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Frame, SecondPictureReplacesTheFirstAndABadOneKeepsItAtTheCorner) {
    const std::string good = WritePicture(QStringLiteral("a.png"));
    dialogs.answers = {good};
    MenuCommand("画像(&P)");
    stage.m_nOverlayX = 120;
    stage.m_fZoom = 1.5f;
    stage.m_fAngle = 0.3f;
    dialogs.answers = {good};
    MenuCommand("画像(&P)");
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_fAngle, 0.0f);

    stage.m_nOverlayX = 120;
    const QString text = Path(QStringLiteral("note.png"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture\n");
    f.close();
    dialogs.answers = {text.toStdString()};
    MenuCommand("画像(&P)");
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"重ね画像の作成失敗"});
    EXPECT_TRUE(stage.m_imgPicture.IsNull());
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    ExpectBlended(Screen().pixel(25, 50), kLeftColour, 50, "old overlay");
    // Zooming it now changes nothing visible.
    Press(view, {50, 50});
    DragTo(view, {80, 50});
    Release(view, {80, 50});
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
    EXPECT_EQ(stage.m_nOverlayX, 0);
}

TEST_F(Frame, EachBadPictureGivesTheMessageAndKeepsTheOldOverlayAtTheCorner) {
    const std::string good = WritePicture(QStringLiteral("good.png"));
    WriteBadPictures(m_dir.path());
    for (const char* name : kBadPictures) {
        SCOPED_TRACE(name);
        dialogs.boxes.clear();
        dialogs.answers = {good};
        MenuCommand("画像(&P)");
        ASSERT_TRUE(dialogs.boxes.empty());
        stage.m_nOverlayX = 80;
        stage.m_fAngle = 0.5f;
        dialogs.answers = {Path(QString::fromUtf8(name)).toStdString()};
        MenuCommand("画像(&P)");
        EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"重ね画像の作成失敗"});
        EXPECT_TRUE(stage.m_imgPicture.IsNull());
        EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
        EXPECT_EQ(stage.m_nOverlayX, 0);
        EXPECT_EQ(stage.m_fAngle, 0.0f);
        EXPECT_EQ(stage.m_fZoom, 1.0f);
    }
}

TEST_F(Frame, PointerEdgeCasesThroughTheWidget) {
    dialogs.answers = {WritePicture()};
    MenuCommand("画像(&P)");
    stage.m_nOverlayX = 150;
    stage.m_nOverlayY = 150;

    // A move with Shift changes nothing; the drag's cursor still shows.
    Press(view, {151, 200});
    DragTo(view, {300, 300}, Qt::ShiftModifier);
    EXPECT_EQ(stage.m_nOverlayX, 150);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
    // A release outside the view never reaches it: the drag stays.
    Release(view, {-20, 200});
    EXPECT_EQ(stage.m_nDragMode, DragMove);
    Release(view, {10, 10});
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    // Away from the overlay the arrow shows again.
    Hover(view, {10, 10});
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);

    // Double click on empty space: the next drag turns the overlay about its
    // centre and tracking is not paused. Widgets get press, release, double
    // click, release.
    stage.m_nTracking = TrackingOn;
    Press(view, {400, 200});
    Release(view, {400, 200});
    SendMouse(view, QEvent::MouseButtonDblClick, {400, 200}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_EQ(stage.m_nDragMode, DragRotate);
    DragTo(view, {200, 400});
    EXPECT_NEAR(stage.m_fAngle, -std::numbers::pi / 2, 1e-6);
    Release(view, {200, 400});
    EXPECT_EQ(stage.m_nDragMode, DragNone);

    // Wheel while hidden: the opacity stays.
    MenuCommand("重ね画像(&O)");
    Wheel(view, {10, 10}, 120);
    EXPECT_EQ(stage.m_byAlpha, 50);
    Wheel(view, {10, 10}, 29);
    EXPECT_EQ(stage.m_byAlpha, 50);
}

// Positions between pixels: a point in the last column is inside the view,
// a point left of the first one is outside, whichever pixel it rounds to.
TEST_F(Frame, FractionalPositionsAtTheEdgesOfTheView) {
    dialogs.answers = {WritePicture()};
    MenuCommand("画像(&P)");
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, view->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    const int w = view->width();
    Press(view, {5, 50});  // body drag, anchor (5, 50)
    send(QEvent::MouseMove, {w - 0.4, 60.0}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(stage.m_nOverlayX, w - 1 - 5);
    EXPECT_EQ(stage.m_nOverlayY, 10);
    send(QEvent::MouseMove, {-0.4, 70.0}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(stage.m_nOverlayX, w - 1 - 5);
    EXPECT_EQ(stage.m_nOverlayY, 10);
    send(QEvent::MouseButtonRelease, {-0.4, 70.0}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(stage.m_nDragMode, DragMove);
    send(QEvent::MouseButtonRelease, {w - 0.4, 60.0}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(stage.m_nDragMode, DragNone);
}

// The timer's timeout is fired by the test, not waited for.
TEST_F(Frame, HandlesHideAfterTheTimerPeriod) {
    QTimer& timer = view->HandlesTimer();
    EXPECT_EQ(timer.interval(), 3000);
    EXPECT_FALSE(timer.isSingleShot());
    Press(view, {10, 10});
    Release(view, {10, 10});
    EXPECT_TRUE(stage.m_bHandles);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    Hover(view, {12, 12});  // starts the countdown again
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(stage.m_bHandles);
    ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout"));
    EXPECT_FALSE(stage.m_bHandles);
    EXPECT_TRUE(timer.isActive());  // it keeps running
}

TEST_F(Frame, TrackingCommandTogglesAndPostsARelease) {
    dialogs.answers = {WritePicture()};
    MenuCommand("画像(&P)");
    stage.m_nDragMode = DragMove;
    MenuCommand("追跡(&T)");
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    EXPECT_EQ(stage.m_nDragMode, DragMove);  // the release is queued
    QApplication::processEvents();
    EXPECT_EQ(stage.m_nDragMode, DragNone);
    EXPECT_EQ(stage.m_nTracking, TrackingOn);
    stage.m_nTracking = TrackingPaused;
    MenuCommand("追跡(&T)");
    QApplication::processEvents();
    EXPECT_EQ(stage.m_nTracking, TrackingOff);
}

// The standard editing and pane keys without a command of the program.
TEST_F(Frame, StandardKeysWithoutACommandDoNothing) {
    dialogs.answers = {WritePicture()};
    MenuCommand("画像(&P)");
    view->setFocus();
    const QKeyCombination keys[] = {Qt::CTRL | Qt::Key_X,        Qt::CTRL | Qt::Key_Z,
                                    Qt::SHIFT | Qt::Key_Delete,  Qt::ALT | Qt::Key_Backspace,
                                    QKeyCombination(Qt::Key_F6), Qt::SHIFT | Qt::Key_F6};
    for (const QKeyCombination k : keys) QTest::keyClick(view, k.key(), k.keyboardModifiers());
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_bOverlayVisible, 1);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(Frame, AboutBox) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("バージョン情報"));
        QStringList texts;
        for (const QLabel* l : box->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) texts << l->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Mirasoku, ver.0.91a")));
        const auto* icon = box->findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        const auto buttons = box->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
        EXPECT_TRUE(buttons[0]->isDefault());
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    });
    MenuCommand("バージョン情報(&A)...");
    EXPECT_TRUE(seen);
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_TRUE(frame->windowIcon().availableSizes().contains(QSize(48, 48)));
}

TEST_F(Frame, CameraCommandEntersTheCameraLookOnce) {
    frame->Camera().SetSource("test");
    MenuCommand("カメラ(&C)");
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(frame->menuWidget(), nullptr);
    EXPECT_TRUE(frame->isMaximized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.m_frames.IsNull(); }, 5000));
    EXPECT_TRUE(dialogs.boxes.empty());
    // The context menu is now the only way to give commands.
    ContextMenu({20, 20}, "カメラ");
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(frame->menuWidget(), nullptr);
}

// With --camera the picture opens in the camera look the start leaves,
// unzoomed at the corner, as if chosen once the camera runs: also from a
// video file, whose start is answered only after its preroll.
TEST(Application, PictureOptionWithACameraOpensInTheCameraLook) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("start.png"));
    ASSERT_TRUE(HalvesPicture().save(path));
    const QString clip = dir.filePath(QStringLiteral("clip.avi"));
    gst_init(nullptr, nullptr);
    RunToEnd(
        "videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! avimux"
        " ! filesink location=" +
        clip.toStdString());
    CBrimlaceApp app;
    ASSERT_TRUE(app.InitInstance(
        {QStringLiteral("mirasoku"), QStringLiteral("--camera"), clip, QStringLiteral("--picture"), path}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app.m_stage.m_imgOverlay.IsNull() && app.m_pMainWnd->isMaximized(); }, 20000));
    QApplication::processEvents();
    EXPECT_EQ(app.m_stage.m_fZoom, 1.0f);
    EXPECT_EQ(app.m_stage.m_nOverlayX, 0);
    EXPECT_EQ(app.m_stage.m_nOverlayY, 0);
    EXPECT_EQ(app.m_stage.m_imgOverlay.GetWidth(), 100);
    app.ExitInstance();
}

TEST(Application, PictureOptionOpensTheFileAtStart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("start.png"));
    ASSERT_TRUE(HalvesPicture().save(path));
    CBrimlaceApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("mirasoku"), QStringLiteral("--picture"), path}));
    EXPECT_EQ(QApplication::applicationVersion(), QStringLiteral("0.9.2.1"));
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Mirasoku"));
    ASSERT_NE(app.m_pMainWnd, nullptr);
    EXPECT_TRUE(app.m_pMainWnd->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(app.m_stage.m_imgPicture.GetWidth(), 71);
    EXPECT_EQ(app.m_stage.m_imgOverlay.GetWidth(), 100);
    app.ExitInstance();
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
