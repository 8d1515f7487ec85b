#include "view/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <string>

namespace {
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A message of the program in the user's language (the Japanese text itself
// where no translation is loaded).
QString Message(std::string_view s) { return QCoreApplication::translate("Messages", std::string(s).c_str()); }

// Plain text: a detail may hold anything a user typed, never markup to render.
// Ctrl+Q quits while a box is up, as it does in the main window: it
// ends every event loop, so the boxes that would follow return at once.
void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    auto* quit = new QAction(&box);
    quit->setShortcut(Qt::CTRL | Qt::Key_Q);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    box.addAction(quit);
    box.exec();
}
}  // namespace

QStringList NameFiltersFromFilterText(const std::string& filter) {
    const QStringList parts = FromUtf8(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString display = parts[i];
        if (display.isEmpty()) break;
        const QString patterns = parts[i + 1];
        QString spaced = patterns;
        spaced.replace(u';', u' ');
        const QString suffix = QStringLiteral(" (") + patterns + u')';
        if (display.endsWith(suffix)) display.chop(suffix.size());
        filters << display + QStringLiteral(" (") + spaced + u')';
    }
    return filters;
}

void QtDialogs::ErrorBox(std::string_view text) {
    ShowBox(nullptr, QMessageBox::Critical, QStringLiteral("Error"), Message(text));
}

void QtDialogs::ErrorBoxWithDetail(std::string_view text, std::string_view detail) {
    ShowBox(nullptr, QMessageBox::Critical, QStringLiteral("Error"), Message(text) + u'\n' + FromUtf8(detail));
}

void QtDialogs::AppMessageBox(std::string_view text) {
    ShowBox(nullptr, QMessageBox::Warning, QApplication::applicationDisplayName(), Message(text));
}

void QtDialogs::ViewMessageBox(std::string_view text) {
    ShowBox(m_view, QMessageBox::NoIcon, QString(), Message(text));
}

std::optional<std::string> QtDialogs::ChooseFile(const FileDialogRequest& request) {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!request.save && request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    dialog.setNameFilters(NameFiltersFromFilterText(request.filter));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.initialFolder.empty()) dialog.setDirectory(FromUtf8(request.initialFolder));
    if (!request.initialName.empty()) dialog.selectFile(FromUtf8(request.initialName));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dialog.selectedFiles().first();
        if (request.save && request.createPrompt && !QFileInfo::exists(path)) {
            const QString text = path + QCoreApplication::translate("QtDialogs", "\nこのファイルは存在しません。\n作成しますか?");
            if (QMessageBox::question(nullptr, dialog.windowTitle(), text) != QMessageBox::Yes) continue;
        }
        return path.toStdString();
    }
}
