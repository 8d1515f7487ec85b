// The real file dialogs driven as a user would: the save dialog's type sets
// the proposed name's extension and the type written, and is remembered; the
// open dialog starts on the entry of every picture type.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include <deque>
#include <functional>
#include <string_view>

#include "FrameFixture.h"
#include "view/QtDialogs.h"

namespace {

// Answers each modal window as it opens, with the next step in turn.
class ModalDriver {
public:
    explicit ModalDriver(std::deque<std::function<void(QWidget*)>> steps) : m_steps(std::move(steps)) {
        m_sinceStep.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w == nullptr || !w->isVisible()) return;
            if (w != m_last && !m_steps.empty()) {
                m_last = w;
                auto step = std::move(m_steps.front());
                m_steps.pop_front();
                step(w);
                m_sinceStep.restart();
                return;
            }
            // A window the steps did not close, or did not expect (a warning
            // inside the dialog, say), would hold the test for good: it is
            // closed after a while, and the test fails.
            if (m_sinceStep.elapsed() > kStrayMs) {
                m_stray = true;
                if (auto* dialog = qobject_cast<QDialog*>(w)) {
                    dialog->reject();
                } else {
                    w->close();
                }
                m_sinceStep.restart();
            }
        });
        m_timer.start(10);
    }
    ~ModalDriver() { EXPECT_FALSE(m_stray) << "a modal window stayed open and was closed by the driver"; }
    bool Done() const { return m_steps.empty(); }

private:
    static constexpr qint64 kStrayMs = 20000;
    QTimer m_timer;
    QElapsedTimer m_sinceStep;
    QPointer<QWidget> m_last;
    std::deque<std::function<void(QWidget*)>> m_steps;
    bool m_stray = false;
};

QLineEdit* NameEdit(QWidget* w) { return w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// Steps the type list with the arrow keys to the type whose entry lists this
// pattern, as a user does.
void ChooseType(QWidget* w, const QString& pattern) {
    auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    for (int i = 0; i < types->count(); ++i) {
        if (types->itemText(i).contains(pattern + u' ') || types->itemText(i).contains(pattern + u')')) {
            while (types->currentIndex() != i) {
                const int before = types->currentIndex();
                QTest::keyClick(types, types->currentIndex() < i ? Qt::Key_Down : Qt::Key_Up);
                ASSERT_NE(types->currentIndex(), before);
            }
            return;
        }
    }
    ADD_FAILURE() << "no type with " << pattern.toStdString();
}

// The dialog's own confirmation, as its Save or Open button gives.
void Confirm(QWidget* w) { static_cast<QDialog*>(w)->accept(); }

void Answer(QWidget* w, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    box->button(button)->click();
}

// The box's text, then the answer.
void Read(QWidget* w, QString& text, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->button(button)->click();
}

// The whole path typed in the save dialog, and confirmed.
void Choose(QWidget* w, const QString& path) {
    ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
    NameEdit(w)->setText(path);
    Confirm(w);
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        frame = std::make_unique<CMainFrame>(stage, nullptr, &codecs);  // the real Qt dialogs
        frame->SetClock([] { return LocalTime{2024, 1, 31, 23, 59, 59}; });
        QSettings settings(m_dir.filePath("settings.ini"), QSettings::IniFormat);
        settings.setValue("folders/save", m_dir.path());
        frame->LoadSettings(settings);
        frame->resize(320, 240);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray FormatOf(const QString& path) { return QImageReader(path).format(); }

    QTemporaryDir m_dir;
    OverlayStage stage;
    QtCodecs codecs;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FileDialogs, SaveTypeSetsTheNamesExtensionAndTheFilesTypeAndIsRemembered) {
    QString proposed, changed;
    {
        ModalDriver driver({
            [&](QWidget* w) {
                proposed = NameEdit(w)->text();
                ChooseType(w, QStringLiteral("*.png"));
                changed = NameEdit(w)->text();
                Confirm(w);
            },
            [](QWidget* w) { Answer(w, QMessageBox::Yes); },  // create the new file
            [](QWidget* w) { Answer(w, QMessageBox::Ok); },   // saved
        });
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(proposed, QStringLiteral("20240131235959.bmp"));  // BMP by default
    EXPECT_EQ(changed, QStringLiteral("20240131235959.png"));
    EXPECT_EQ(FormatOf(Path("20240131235959.png")), QByteArray("png"));

    // The next save starts on PNG. A name typed without an extension gets the
    // chosen type's.
    QString shownType;
    {
        ModalDriver driver({
            [&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                shownType = dialog->selectedNameFilter();
                proposed = NameEdit(w)->text();
                ChooseType(w, QStringLiteral("*.jpg"));
                NameEdit(w)->setText(QStringLiteral("typed"));
                Confirm(w);
            },
            [](QWidget* w) { Answer(w, QMessageBox::Yes); },
            [](QWidget* w) { Answer(w, QMessageBox::Ok); },
        });
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_TRUE(shownType.contains(QStringLiteral("*.png"))) << shownType.toStdString();
    EXPECT_EQ(proposed, QStringLiteral("20240131235959.png"));
    EXPECT_EQ(FormatOf(Path("typed.jpg")), QByteArray("jpeg"));

    // The type is remembered between runs too.
    QSettings settings(Path("settings.ini"), QSettings::IniFormat);
    frame->SaveSettings(settings);
    EXPECT_EQ(settings.value("folders/saveType").toString(), QStringLiteral("jpg"));
}

// The type list leads with the usual types and ends with the rest as one
// entry, still showing BMP first. Saving without asking: a new file gets no
// question and its save no box, only a notice naming it; a type that cannot
// hold the view's picture is refused with a box saying why, asked or not.
TEST_F(FileDialogs, SaveWithoutAskingNamesTheFileInANoticeAndTheUsualTypesLead) {
    ASSERT_GT(frame->View()->width(), 256);
    QStringList filters;
    QString shown, proposed;
    {
        ModalDriver driver({[&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            filters = dialog->nameFilters();
            shown = dialog->selectedNameFilter();
            proposed = NameEdit(w)->text();
            dialog->reject();
        }});
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        EXPECT_TRUE(driver.Done());
    }
    ASSERT_GE(filters.size(), 5);
    QStringList leading;
    for (const char* type : {"*.png", "*.jpg", "*.webp", "*.bmp", "*.tif"}) {
        if (type == std::string_view("*.webp") && !QImageWriter::supportedImageFormats().contains("webp")) continue;
        leading << QString::fromLatin1(type);
    }
    for (qsizetype i = 0; i < leading.size(); ++i) {
        EXPECT_TRUE(filters[i].contains(leading[i])) << filters[i].toStdString();
    }
    EXPECT_TRUE(filters.last().startsWith(U("その他 ("))) << filters.last().toStdString();
    EXPECT_TRUE(filters.last().contains(QStringLiteral("*.ico")));
    EXPECT_EQ(filters.size(), leading.size() + 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("*.bmp"))) << shown.toStdString();
    EXPECT_EQ(proposed, QStringLiteral("20240131235959.bmp"));

    frame->OnCommand(ID_SNAPSHOT_QUIET);
    {
        ModalDriver driver({[&](QWidget* w) { Choose(w, Path("quiet.png")); }});
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(FormatOf(Path("quiet.png")), QByteArray("png"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_NE(frame->NoticeLine(), nullptr);
    EXPECT_EQ(frame->NoticeLine()->text(), U("保存しました: quiet.png"));
    // The replace question stays.
    QString asked;
    {
        ModalDriver driver(
            {[&](QWidget* w) { Choose(w, Path("quiet.png")); }, [&](QWidget* w) { Read(w, asked, QMessageBox::Yes); }});
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_TRUE(asked.contains(QStringLiteral("quiet.png"))) << asked.toStdString();

    QString refusal;
    {
        ModalDriver driver(
            {[&](QWidget* w) { Choose(w, Path("icon.ico")); }, [&](QWidget* w) { Read(w, refusal, QMessageBox::Ok); }});
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_TRUE(refusal.startsWith(U(kMsgTooLargeForIcon))) << refusal.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("icon.ico")));
    EXPECT_EQ(frame->SavesUnderWay(), 0);
}

TEST_F(FileDialogs, OpenStartsOnEveryPictureTypeBeforeTheDecodersOwnEntries) {
    QStringList filters;
    QString shown, suffix;
    {
        ModalDriver driver({[&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            filters = dialog->nameFilters();
            shown = dialog->selectedNameFilter();
            suffix = dialog->defaultSuffix();
            dialog->reject();
        }});
        frame->OnCommand(ID_PICTURE_OPEN);
        EXPECT_TRUE(driver.Done());
    }
    std::string specified;
    ASSERT_TRUE(BuildFilterText(codecs, specified));
    QStringList decoders = NameFiltersFromFilterText(specified);
    for (QString& d : decoders) d = d.simplified();  // as Qt's dialog keeps them
    ASSERT_EQ(filters.size(), decoders.size() + 1);
    EXPECT_EQ(filters.mid(1), decoders);  // unchanged, in their order
    EXPECT_TRUE(filters[0].startsWith(U("すべての画像 ("))) << filters[0].toStdString();
    EXPECT_EQ(shown, filters[0]);
    EXPECT_EQ(suffix, QStringLiteral("bmp"));
    // Every pattern a decoder claims, once.
    QStringList all = filters[0].section(u'(', 1).chopped(1).split(u' ');
    EXPECT_EQ(all.removeDuplicates(), 0);
    for (const FilterEntry& e : FilterEntries(specified)) {
        for (const QString& p : e.patterns) EXPECT_TRUE(all.contains(p, Qt::CaseInsensitive)) << p.toStdString();
    }
    for (const char* p : {"*.bmp", "*.png", "*.jpg", "*.gif"}) EXPECT_TRUE(all.contains(QLatin1String(p))) << p;
    // With a picture chosen there, it opens as from any entry.
    const QString picture = Path("picture.png");
    ASSERT_TRUE(HalvesPicture().save(picture));
    ModalDriver driver({[&](QWidget* w) {
        // The whole path typed: nothing waits on the dialog's view of the folder.
        NameEdit(w)->setText(picture);
        Confirm(w);
    }});
    frame->OnCommand(ID_PICTURE_OPEN);
    EXPECT_EQ(stage.m_imgOverlay.GetWidth(), 100);
}

// Saving onto a link: the question names the file that is replaced, the one
// the link leads to, and that file gets the picture while the link stays. A
// link into a system folder, and a name of no type that can be written, are
// refused before anything is asked, and the dialog comes back.
TEST_F(FileDialogs, ALinkIsNamedWithItsFileAndRefusalsComeBeforeAnyQuestion) {
    QFile target(Path("target.png"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("old");
    target.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("target.png"), Path("link.png")));
    const QString resolved = QFileInfo(Path("target.png")).canonicalFilePath();
    QString question;
    {
        ModalDriver driver({
            [&](QWidget* w) { Choose(w, Path("link.png")); }, [&](QWidget* w) { Read(w, question, QMessageBox::Yes); },
            [](QWidget* w) { Answer(w, QMessageBox::Ok); },  // saved
        });
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        ASSERT_TRUE(WaitForSaves(*frame));
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(question, Path("link.png") + U(" は ") + resolved + U(" へのリンクです。\n") + resolved +
                            U(" は既に存在します。\n置き換えますか?"));
    EXPECT_TRUE(QFileInfo(Path("link.png")).isSymLink());
    EXPECT_EQ(FormatOf(Path("target.png")), QByteArray("png"));

    // A file of its own is named as it is; No brings the dialog back, and
    // the file stays.
    QString plain;
    {
        ModalDriver driver({
            [&](QWidget* w) { Choose(w, Path("target.png")); },
            [&](QWidget* w) { Read(w, plain, QMessageBox::No); },
            [](QWidget* w) { static_cast<QDialog*>(w)->reject(); },
        });
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(plain, Path("target.png") + U(" は既に存在します。\n置き換えますか?"));
    EXPECT_EQ(frame->SavesUnderWay(), 0);

    // Refused: the box says why, and the dialog is back for another name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/shot.png"), Path("system.png")));
    QString unknownType, systemFolder;
    {
        ModalDriver driver({
            [&](QWidget* w) { Choose(w, Path("shot.xyz")); },
            [&](QWidget* w) { Read(w, unknownType, QMessageBox::Ok); },
            [&](QWidget* w) { Choose(w, Path("system.png")); },
            [&](QWidget* w) { Read(w, systemFolder, QMessageBox::Ok); },
            [](QWidget* w) { static_cast<QDialog*>(w)->reject(); },
        });
        frame->OnCommand(ID_SNAPSHOT_SAVE);
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(unknownType, U(kMsgUnknownSaveType) + U("\nshot.xyz"));
    EXPECT_TRUE(systemFolder.startsWith(U(kMsgLinkToSystem) + u'\n' + Path("system.png") + U(" → /proc/")))
        << systemFolder.toStdString();
    EXPECT_EQ(frame->SavesUnderWay(), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("shot.xyz")));
}

}  // namespace
