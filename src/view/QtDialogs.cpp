#include "view/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <string>

#include "common/Log.h"

namespace {
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A message of the program in the user's language (the Japanese text itself
// where no translation is loaded).
QString Message(std::string_view s) { return QCoreApplication::translate("Messages", std::string(s).c_str()); }

// The error boxes' caption, "Error" in English.
QString ErrorCaption() { return QCoreApplication::translate("QtDialogs", "エラー"); }

// Ctrl+Q quits while a box is up, as it does in the main window: it
// ends every event loop, so the boxes that would follow return at once.
void AddQuitKey(QMessageBox& box) {
    auto* quit = new QAction(&box);
    quit->setShortcut(Qt::CTRL | Qt::Key_Q);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    box.addAction(quit);
}

// Plain text: a detail may hold anything a user typed, never markup to render.
void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    AddQuitKey(box);
    box.exec();
}

// The dialog's questions before a save: replace the file that is there, or
// create one. A link is said with the file it leads to, which is the one
// replaced or created.
bool ConfirmSave(QFileDialog& dialog, const FileDialogRequest& request, const QString& path, const QString& replaced) {
    const bool exists = QFileInfo::exists(replaced);
    if (exists ? !request.overwritePrompt : !request.createPrompt) return true;
    QString text = replaced == path
                       ? QString()
                       : QCoreApplication::translate("QtDialogs", "%1 は %2 へのリンクです。").arg(path, replaced) +
                             u'\n';
    if (exists) {
        text += QCoreApplication::translate("QtDialogs", "%1 は既に存在します。\n置き換えますか?").arg(replaced);
        return QMessageBox::warning(nullptr, dialog.windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    }
    text += replaced + QCoreApplication::translate("QtDialogs", "\nこのファイルは存在しません。\n作成しますか?");
    return QMessageBox::question(nullptr, dialog.windowTitle(), text) == QMessageBox::Yes;
}
}  // namespace

std::vector<FilterEntry> FilterEntries(const std::string& filter) {
    const QStringList parts = FromUtf8(filter).split(u'|');
    std::vector<FilterEntry> entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString display = parts[i];
        if (display.isEmpty()) break;
        const QString& patterns = parts[i + 1];
        const QString suffix = QStringLiteral(" (") + patterns + u')';
        if (display.endsWith(suffix)) display.chop(suffix.size());
        entries.push_back({Message(display.toStdString()), patterns.split(u';', Qt::SkipEmptyParts)});
    }
    return entries;
}

QStringList NameFiltersFromFilterText(const std::string& filter) {
    QStringList filters;
    for (const FilterEntry& e : FilterEntries(filter)) filters << e.NameFilter();
    return filters;
}

QString FilterEntry::NameFilter() const { return text + QStringLiteral(" (") + patterns.join(u' ') + u')'; }

QString FilterEntry::Extension() const { return patterns.isEmpty() ? QString() : QFileInfo(patterns.first()).suffix(); }

bool FilterEntry::Claims(const QString& extension) const {
    for (const QString& p : patterns) {
        if (QFileInfo(p).suffix().compare(extension, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The combined entry lists each pattern once, ignoring case, and goes first, which shifts the
// filter's own entries up by one.
std::vector<FilterEntry> DialogEntries(const FileDialogRequest& request) {
    std::vector<FilterEntry> entries = FilterEntries(request.filter);
    if (request.allTypesText.empty() || entries.empty()) return entries;
    FilterEntry all{Message(request.allTypesText), {}};
    for (const FilterEntry& e : entries) {
        for (const QString& p : e.patterns) {
            if (!all.patterns.contains(p, Qt::CaseInsensitive)) all.patterns << p;
        }
    }
    entries.insert(entries.begin(), all);
    return entries;
}

void QtDialogs::Note(std::string_view text, std::string_view detail) const {
    std::string line = "box: ";
    line.append(text);
    if (!detail.empty()) line.append(" (").append(detail).append(")");
    DebugLog(m_log, line + "\n");
}

void QtDialogs::ErrorBox(std::string_view text) {
    Note(text);
    ShowBox(nullptr, QMessageBox::Critical, ErrorCaption(), Message(text));
}

void QtDialogs::ErrorBoxWithDetail(std::string_view text, std::string_view detail) {
    Note(text, detail);
    ShowBox(nullptr, QMessageBox::Critical, ErrorCaption(), Message(text) + u'\n' + FromUtf8(detail));
}

void QtDialogs::AppMessageBox(std::string_view text) {
    Note(text);
    ShowBox(nullptr, QMessageBox::Warning, QApplication::applicationDisplayName(), Message(text));
}

void QtDialogs::ViewMessageBox(std::string_view text) {
    Note(text);
    ShowBox(m_view, QMessageBox::NoIcon, QString(), Message(text));
}

bool QtDialogs::Question(std::string_view text) {
    Note(text);
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), Message(text),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<size_t> QtDialogs::ChoiceBox(std::string_view text, const std::vector<std::string>& choices) {
    Note(text);
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), Message(text), QMessageBox::Close,
                    nullptr);
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> buttons;
    buttons.reserve(choices.size());
    for (const std::string& choice : choices) {
        buttons.push_back(box.addButton(Message(choice), QMessageBox::AcceptRole));
    }
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.setEscapeButton(QMessageBox::Close);
    AddQuitKey(box);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) return i;
    }
    return std::nullopt;
}

std::optional<std::string> QtDialogs::ChooseFile(const FileDialogRequest& request) {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!request.save && request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const std::vector<FilterEntry> entries = DialogEntries(request);
    QStringList filters;
    size_t shown = 0;
    // A save shows the default extension's type unless another is asked for:
    // the usual types come before it in the list.
    const std::string& selected = request.save && request.selectedType.empty() ? request.defaultExtension
                                                                               : request.selectedType;
    for (size_t i = 0; i < entries.size(); ++i) {
        filters << entries[i].NameFilter().simplified();  // as the dialog keeps and reports them
        if (shown == 0 && !selected.empty() && entries[i].Claims(FromUtf8(selected))) shown = i;
    }
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters[static_cast<qsizetype>(shown)]);
    // The extension a name typed without one gets: the shown type's (the
    // default extension while that type claims it), following the type chosen.
    const QString defaultExtension = FromUtf8(request.defaultExtension);
    auto extensionOf = [&](size_t i) {
        // NOLINTNEXTLINE(performance-no-automatic-move): a capture by reference, returned on every call
        if (i >= entries.size() || entries[i].Claims(defaultExtension)) return defaultExtension;
        const QString e = entries[i].Extension();
        return e.isEmpty() || e.contains(u'*') ? defaultExtension : e;
    };
    dialog.setDefaultSuffix(extensionOf(shown));
    if (request.save) {
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
            const qsizetype i = filters.indexOf(chosen);
            if (i >= 0) dialog.setDefaultSuffix(extensionOf(static_cast<size_t>(i)));
        });
    }
    // The questions are the program's own, after its check: they name the
    // file that is replaced, which for a link is the one it leads to.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!request.initialFolder.empty()) dialog.setDirectory(FromUtf8(request.initialFolder));
    if (!request.initialName.empty()) {
        QString name = FromUtf8(request.initialName);
        // The proposed name shows the type it will be saved in; choosing
        // another type changes that extension in the name.
        if (request.save && QFileInfo(name).suffix().isEmpty() && !dialog.defaultSuffix().isEmpty()) {
            name += u'.' + dialog.defaultSuffix();
        }
        dialog.selectFile(name);
    }
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dialog.selectedFiles().first();
        if (!request.save) return path.toStdString();
        QString replaced = path;
        if (request.checkChoice) {
            const SaveChoice choice = request.checkChoice(path.toStdString());
            if (!choice.refusal.empty()) {
                ShowBox(nullptr, QMessageBox::Warning, dialog.windowTitle(),
                        Message(choice.refusal) + u'\n' + FromUtf8(choice.detail));
                continue;
            }
            if (!choice.replaced.empty()) replaced = FromUtf8(choice.replaced);
        }
        if (!ConfirmSave(dialog, request, path, replaced)) continue;
        return path.toStdString();
    }
}

std::optional<std::string> QtDialogs::ChooseFolder(const std::string& initial) {
    const QString folder = QFileDialog::getExistingDirectory(nullptr, QString(), FromUtf8(initial));
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}
