// What the program remembers between runs: the last folders of the open and
// save dialogs, the chosen camera and format, mirror and flip, the lock and
// the window's place. The overlay's opacity, zoom and angle always start as
// at a fresh start.
#pragma once

#include <string>

#include "common/Dialogs.h"

// Passes every box and dialog on, opening each file dialog in the folder of
// the last file chosen in that kind of dialog.
class FolderMemoryDialogs : public IDialogs {
public:
    explicit FolderMemoryDialogs(IDialogs& inner) : m_inner(inner) {}

    void ErrorBox(std::string_view text) override { m_inner.ErrorBox(text); }
    void AppMessageBox(std::string_view text) override { m_inner.AppMessageBox(text); }
    void ViewMessageBox(std::string_view text) override { m_inner.ViewMessageBox(text); }
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

    std::string m_openFolder;
    std::string m_saveFolder;

private:
    IDialogs& m_inner;
};
