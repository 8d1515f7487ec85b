/*
 * Shows message boxes and a file chooser through Qt, taking UTF-8 text in and giving a UTF-8 path
 * back. Each call blocks in exec() until the user closes the dialog, while Qt goes on handling
 * events.
 */
#include "shell/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {
// The length is passed along because a string_view need not end in a null byte.
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, std::string_view text) {
    QMessageBox box(icon, caption, FromUtf8(text), QMessageBox::Ok, owner);
    box.exec();
}
}  // namespace

void QtDialogs::ErrorBox(std::string_view text) {
    ShowBox(nullptr, QMessageBox::Critical, QStringLiteral("Error"), text);
}

void QtDialogs::AppMessageBox(std::string_view text) {
    ShowBox(nullptr, QMessageBox::Warning, QApplication::applicationDisplayName(), text);
}

void QtDialogs::ViewMessageBox(std::string_view text) {
    ShowBox(m_view, QMessageBox::NoIcon, QString(), text);
}

std::optional<std::string> QtDialogs::ChooseFile(const FileDialogRequest& request) {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets a save name a file that does not exist yet.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    if (!request.initialName.empty()) dialog.selectFile(FromUtf8(request.initialName));
    // Cancelling gives nullopt, and first() below never meets an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}
