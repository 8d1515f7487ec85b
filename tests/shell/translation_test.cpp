// English texts under a locale other than Japanese, the Japanese ones under a
// Japanese locale.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

#include "FrameFixture.h"
#include "shell/AboutDlg.h"
#include "shell/CaptureMenus.h"
#include "output/Recorder.h"
#include "output/VirtualCamera.h"
#include "shell/Translation.h"
#include "view/WholePicture.h"

namespace {

// Checks which language the program's texts come out in: a test installs a Translation for a
// locale, then builds a frame and compares the texts it shows. TextsOfANewFrame gathers them into
// this struct, as short lists compared word for word and as one long list, filled by AddMenuTexts,
// that HasJapanese sweeps for leftovers. Texts that no frame shows at rest, such as messages and
// questions, are looked up directly by context and Japanese source text. The last test does the
// same for messages already put together from a format and its parts.
struct Texts {
    QStringList popups, items, context;
    QString devices, about;
    QStringList all;  // every text of the menu bar, its menus and the context menu
};

// Every item text of a menu and of the menus under it.
void AddMenuTexts(const QMenu* menu, QStringList& texts) {
    texts << menu->title();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // The shortcut is taken in its native form because Qt translates key names too, and they
        // must pass the same language check. An item without a shortcut just ends in a space.
        texts << a->text() + QLatin1Char(' ') + a->shortcut().toString(QKeySequence::NativeText);
        if (a->menu() != nullptr) AddMenuTexts(a->menu(), texts);
    }
}

// Looks at UTF-16 units in two ranges: 0x3000 to 0x9FFF holds the kana and the common ideographs
// (カ is 0x30AB), 0xFF00 to 0xFFEF the full-width and half-width forms. Accented Latin letters and
// signs such as × (0x00D7) lie below both, so they do not count as Japanese.
bool HasJapanese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// The texts of the standard buttons Qt makes for a box.
QStringList StandardButtonTexts() {
    const QDialogButtonBox::StandardButton kinds[] = {QDialogButtonBox::Open, QDialogButtonBox::Save,
                                                      QDialogButtonBox::Yes, QDialogButtonBox::No,
                                                      QDialogButtonBox::Cancel};
    // Made anew on each call, because a button gets its text when it is created, from the
    // translation in place at that moment. The texts come in the order of kinds, not in the order
    // the box lays its buttons out.
    QDialogButtonBox box;
    QStringList texts;
    for (const auto kind : kinds) texts << box.addButton(kind)->text();
    return texts;
}

// The texts a new frame shows: its menu bar, the items of the first popup,
// its context menu (read from the view as a right click shows it) and the
// About box's caption.
Texts TextsOfANewFrame() {
    // The frame is given these three from outside, so they are declared before it and are
    // destroyed after it.
    OverlayStage stage;
    ScriptedDialogs dialogs;
    QtCodecs codecs;
    CMainFrame frame(stage, &dialogs, &codecs);
    frame.show();
    // EXPECT rather than ASSERT, since a failed ASSERT returns without a value and this function
    // returns one. The lambda below returns nothing, so it can use ASSERT.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    Texts t;
    for (QAction* popup : frame.menuWidget()->actions()) t.popups << popup->text();
    for (QAction* a : frame.menuWidget()->actions().first()->menu()->actions()) {
        if (!a->isSeparator()) t.items << a->text();
    }
    for (QAction* popup : frame.menuWidget()->actions()) AddMenuTexts(popup->menu(), t.all);
    // Queued before the click, because the texts have to be read while the menu is open. It fills
    // t by reference, so it must have run before this function returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) t.context << a->text();
        }
        AddMenuTexts(menu, t.all);
        menu->close();
    });
    Press(frame.View(), {10, 10}, Qt::RightButton);
    Release(frame.View(), {10, 10}, Qt::RightButton);
    t.devices = frame.CaptureChoice().Devices()->title();
    t.about = CAboutDlg().windowTitle();
    return t;
}

class Languages : public ::testing::Test {
protected:
    Translation translation;  // removed with the fixture
};

TEST_F(Languages, EnglishUnlessTheLocaleIsJapanese) {
    // German stands for a locale that is neither English nor Japanese and gets the English texts
    // too. Its pass installs again into the same Translation object.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        ASSERT_TRUE(translation.Install(locale));
        const Texts t = TextsOfANewFrame();
        EXPECT_EQ(t.popups, (QStringList{"&File", "&Edit", "&Input", "&Options", "&View", "&Help"}));
        EXPECT_EQ(t.items, (QStringList{"&Save Picture", "Save the clea&n output", "Save without &asking", "&Record",
                                        "&Time-lapse", "Recording &format", "Recording fol&der...", "&Virtual camera",
                                        "Output at the &window's size", "Virtual camera &target", "E&xit"}));
        // Only the first seven items and the last are compared by name; those between are covered
        // by the search for Japanese below.
        EXPECT_EQ(t.context.mid(0, 7), (QStringList{"Camera", "Picture", "Show/Hide Overlay", "Reset Parameters",
                                                    "Tracking", "Save Picture", "&Full Screen"}));
        EXPECT_EQ(t.context.last(), QStringLiteral("Exit"));
        EXPECT_EQ(t.devices, QStringLiteral("Camera &Device"));
        EXPECT_EQ(t.about, QStringLiteral("About Mirasoku"));
        // Nothing Japanese anywhere in the menus, nor in Qt's own buttons.
        ASSERT_GT(t.all.size(), 40);
        // The size check above keeps this loop from passing on a list that is empty or nearly so.
        for (const QString& text : t.all) EXPECT_FALSE(HasJapanese(text)) << text.toStdString();
        EXPECT_EQ(StandardButtonTexts(), (QStringList{"Open", "Save", "&Yes", "&No", "Cancel"}));
        // The messages of boxes and the texts painted into the view.
        EXPECT_EQ(QCoreApplication::translate("Messages", "保存しました"), QStringLiteral("Saved"));
        EXPECT_EQ(QCoreApplication::translate("Messages", "カメラ映像がありません"),
                  QStringLiteral("No camera picture"));
        // The program's own constants are the keys here. translate() gives the source text back
        // when it finds no entry, so a constant reworded without its translation fails this check.
        EXPECT_EQ(QCoreApplication::translate("Messages", kTextFitHint),
                  QStringLiteral("Press F to fit the picture to the view"));
        EXPECT_EQ(QCoreApplication::translate("Messages", kMsgUnknownSaveType),
                  QStringLiteral("Cannot save: the picture type of this extension is unknown"));
        EXPECT_EQ(QCoreApplication::translate("Messages", kMsgLinkToOtherUser),
                  QStringLiteral("Cannot save: the link leads to a file of another user"));
        EXPECT_EQ(QCoreApplication::translate("Messages", kMsgLinkToSystem),
                  QStringLiteral("Cannot save: the link leads into a system folder"));
        EXPECT_EQ(QCoreApplication::translate("Messages", kOtherTypesText), QStringLiteral("Other"));
        EXPECT_EQ(QCoreApplication::translate("Messages", kMsgTooLargeForIcon),
                  QStringLiteral("Cannot save: icon files hold at most 256×256 pixels"));
        EXPECT_TRUE(QCoreApplication::translate("Messages", kMsgIcnsSize).startsWith(u"Cannot save: ICNS"));
        EXPECT_TRUE(QCoreApplication::translate("Messages", kMsgWbmpSize).startsWith(u"Cannot save: WBMP"));
        // No value is filled in, so the %1 has to survive the translation; without it the path
        // would have no place to go.
        EXPECT_EQ(QCoreApplication::translate("CMainFrame", "保存しました: %1"), QStringLiteral("Saved: %1"));
        // The save dialog's questions.
        EXPECT_EQ(QCoreApplication::translate("QtDialogs", "%1 は %2 へのリンクです。"),
                  QStringLiteral("%1 is a link to %2."));
        EXPECT_EQ(QCoreApplication::translate("QtDialogs", "%1 は既に存在します。\n置き換えますか?"),
                  QStringLiteral("%1 already exists.\nDo you want to replace it?"));
        // The tracking methods' items and the title's notice.
        EXPECT_EQ(QCoreApplication::translate("CMainFrame", "正確(&E)"), QStringLiteral("&Exact"));
        EXPECT_EQ(QCoreApplication::translate("CMainFrame", "追従(&F)"), QStringLiteral("&Follow"));
        EXPECT_EQ(QCoreApplication::translate(
                      "CMainFrame", "正確な追跡はこの映像に追いつけません。追従 (Ctrl+Shift+F) なら追いつけます"),
                  QStringLiteral("Exact tracking cannot keep pace with this picture; follow (Ctrl+Shift+F) can."));
    }
}

TEST_F(Languages, JapaneseLocaleKeepsTheProgramsOwnTexts) {
    // English goes in first so that the Japanese locale has something to take away. Install
    // returns false for it, and the frame built next must show the source texts, with nothing left
    // of the English ones.
    ASSERT_TRUE(translation.Install(QLocale(QLocale::English)));
    EXPECT_FALSE(translation.Install(QLocale(QLocale::Japanese, QLocale::Japan)));
    const Texts t = TextsOfANewFrame();
    EXPECT_EQ(t.popups, (QStringList{U("ファイル(&F)"), U("編集(&E)"), U("入力(&I)"), U("オプション(&O)"),
                                     U("表示(&V)"), U("ヘルプ(&H)")}));
    EXPECT_EQ(t.items, (QStringList{U("画像保存(&S)"), U("きれいな出力で保存(&N)"), U("確認なしで保存(&A)"),
                                    U("録画(&R)"), U("タイムラプス(&T)"), U("録画の形式(&M)"), U("録画の保存先(&D)..."),
                                    U("仮想カメラ(&V)"), U("出力を画面の大きさに(&W)"), U("仮想カメラの出力先(&O)"),
                                    U("アプリケーションの終了(&X)")}));
    EXPECT_EQ(t.context.mid(0, 6), (QStringList{U("カメラ"), U("画像"), U("重ね画像表示・非表示"),
                                                U("パラメータ　リセット"), U("追跡"), U("画像保存")}));
    EXPECT_EQ(t.about, U("バージョン情報"));
    EXPECT_EQ(QCoreApplication::translate("Messages", "保存しました"), U("保存しました"));
    // Qt's own buttons (and its file dialog) speak Japanese too.
    for (const QString& text : StandardButtonTexts()) EXPECT_TRUE(HasJapanese(text)) << text.toStdString();
}

}  // namespace

namespace {

// The outputs' messages come made from their formats: each reads in English
// with its parts (a path may hold "%s" itself), one of no known format as it is.
TEST(OutputMessages, AreTranslatedWithTheirParts) {
    Translation translation;
    ASSERT_TRUE(translation.Install(QLocale(QLocale::English)));
    // The finished message carries no mark of the format it was made from, so TranslatedMessage is
    // handed the formats that come into question.
    const auto recording = {kFolderRefusedText, kMissingPackageText, kDiskFullText, kRecordingFailedText};
    const struct Case {
        std::string message;
        const char* english;
    } cases[] = {
        {FormatMessage(kFolderRefusedText, "/tmp/a %s b"), "Cannot write to the recording folder /tmp/a %s b."},
        {FormatMessage(kMissingPackageText, "x264enc", "gstreamer1.0-plugins-ugly"),
         "The GStreamer element x264enc needed for recording is missing. Install the package "
         "gstreamer1.0-plugins-ugly."},
        {FormatMessage(kRecordingFailedText, "Could not write", "/v/a.mp4"),
         "The recording could not go on: Could not write\n/v/a.mp4 plays up to where it stopped."},
        {FormatMessage(kDiskFullText, "/v/a.mp4"),
         "The disk is full, so the recording stopped. /v/a.mp4 plays up to "
         "where it stopped."},
        {"something else", "something else"},
    };
    // With two parts, each must land in its own place: "Could not write" after the colon and
    // "/v/a.mp4" at the start of the second line. The last case fits none of the four formats and
    // comes back unchanged.
    for (const Case& c : cases) EXPECT_EQ(TranslatedMessage(c.message, recording), QString::fromUtf8(c.english));
    EXPECT_EQ(TranslatedMessage(FormatMessage(kCameraFailedText, "no daemon"), {kCameraFailedText}),
              QStringLiteral("The virtual camera cannot be used: no daemon"));
}

}  // namespace
