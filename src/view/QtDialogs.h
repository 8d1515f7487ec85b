// Message boxes and file dialogs as real modal Qt windows.
#pragma once

#include <QStringList>

#include "common/Dialogs.h"

class QWidget;

class QtDialogs : public IDialogs {
public:
    explicit QtDialogs(QWidget* view = nullptr) : m_view(view) {}
    void SetView(QWidget* view) { m_view = view; }

    void ErrorBox(std::string_view text) override;
    void ErrorBoxWithDetail(std::string_view text, std::string_view detail) override;
    void AppMessageBox(std::string_view text) override;
    void ViewMessageBox(std::string_view text) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

private:
    QWidget* m_view;
};

// The "text|patterns|...|" pairs of a filter text as Qt name filters, the
// patterns in the parentheses separated by spaces. Stops at the empty pair.
QStringList NameFiltersFromFilterText(const std::string& filter);
