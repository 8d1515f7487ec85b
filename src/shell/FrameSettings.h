// What the program remembers between runs: the last folders of the open and
// save dialogs, the chosen camera and format, mirror and flip, the lock, the
// tracking method, the grid's spacing, the line art's colour, emphasised
// handles, the last perspective fit with its picture file, and the window's
// place. The overlay's place, opacity, zoom and angle start as at a fresh
// start, unless the start resumes: then the settings keep the picture file
// shown with the overlay's whole shape, and the camera that ran.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "common/Dialogs.h"

// The tracking methods by the names the settings and the command line use:
// "exact" and "follow". An unknown name gives nothing.
QString TrackingMethodName(int32_t method);
std::optional<int32_t> TrackingMethodFromName(const QString& name);

// Passes every box and dialog on, opening each file dialog in the folder of
// the last file chosen in that kind of dialog, and the save dialog on the type
// of the last file saved.
class FolderMemoryDialogs : public IDialogs {
public:
    explicit FolderMemoryDialogs(IDialogs& inner) : m_inner(inner) {}

    void ErrorBox(std::string_view text) override { m_inner.ErrorBox(text); }
    void ErrorBoxWithDetail(std::string_view text, std::string_view detail) override {
        m_inner.ErrorBoxWithDetail(text, detail);
    }
    void AppMessageBox(std::string_view text) override { m_inner.AppMessageBox(text); }
    void ViewMessageBox(std::string_view text) override { m_inner.ViewMessageBox(text); }
    bool Question(std::string_view text) override { return m_inner.Question(text); }
    std::optional<size_t> ChoiceBox(std::string_view text, const std::vector<std::string>& choices) override {
        return m_inner.ChoiceBox(text, choices);
    }
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& initial) override {
        return m_inner.ChooseFolder(initial);
    }

    std::string m_openFolder;
    std::string m_saveFolder;
    std::string m_saveType;  // the extension of the last file saved, e.g. "png"

private:
    IDialogs& m_inner;
};
