// Message boxes and file dialogs as real modal Qt windows.
#pragma once

#include <QStringList>

#include <vector>

#include "common/Dialogs.h"

class Log;
class QWidget;

class QtDialogs : public IDialogs {
public:
    explicit QtDialogs(QWidget* view = nullptr) : m_view(view) {}
    void SetView(QWidget* view) { m_view = view; }
    // Every box's text also goes to `log` as it shows ("box: " and the text).
    void SetLog(Log* log) { m_log = log; }

    void ErrorBox(std::string_view text) override;
    void ErrorBoxWithDetail(std::string_view text, std::string_view detail) override;
    void AppMessageBox(std::string_view text) override;
    void ViewMessageBox(std::string_view text) override;
    bool Question(std::string_view text) override;
    std::optional<size_t> ChoiceBox(std::string_view text, const std::vector<std::string>& choices) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& initial) override;

private:
    void Note(std::string_view text, std::string_view detail = {}) const;

    QWidget* m_view;
    Log* m_log = nullptr;
};

// One entry of a file dialog's type list.
struct FilterEntry {
    QString text;          // in the user's language
    QStringList patterns;  // "*.jpg", "*.jpeg", ...

    // "text (*.jpg *.jpeg)", as Qt's dialog takes it.
    QString NameFilter() const;
    // The extension of the first pattern ("jpg"), which names the type.
    QString Extension() const;
    // Whether a pattern has this extension, letters compared without regard to case.
    bool Claims(const QString& extension) const;
};

// The "text|patterns|...|" pairs of a filter text, up to the empty pair; the
// description's own " (patterns)" is left out of the text.
std::vector<FilterEntry> FilterEntries(const std::string& filter);
// The entries a file dialog offers for the request: the filter's, after the
// entry of every type when the request names one.
std::vector<FilterEntry> DialogEntries(const FileDialogRequest& request);
// The filter text's entries as Qt name filters.
QStringList NameFiltersFromFilterText(const std::string& filter);
