// Message boxes and file choices. The Qt layer shows real modal windows; tests
// record the boxes and script the answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a save dialog learns of a path the user chose, before it asks to
// replace or create the file.
struct SaveChoice {
    // Why nothing may be saved there, in the program's words, and what that
    // is about (a name, shown as it is); empty when the path may be used.
    std::string refusal;
    std::string detail;
    // The file the path would replace or create, which the dialog's
    // questions name; empty for the path itself.
    std::string replaced;
};

struct FileDialogRequest {
    bool save = false;             // save dialog, else open dialog
    std::string defaultExtension;  // added to a name typed without one, e.g. "bmp"
    std::string initialName;       // proposed file name, may be empty
    std::string filter;            // "text|patterns|...|" pairs closed by an empty pair
    bool fileMustExist = false;    // open: the chosen file must exist
    bool overwritePrompt = false;  // save: ask before replacing a file
    bool createPrompt = false;     // save: ask before creating a file
    std::string initialFolder;     // where the dialog opens; empty for its own choice
    // The type shown first: the first entry of the filter with a pattern of
    // this extension (e.g. "png"), whose extension a save dialog's proposed
    // name and a name typed without one then take; empty for the first entry
    // (a save's: the default extension's).
    std::string selectedType;
    // When set, the name of one more entry put first and shown first, listing
    // every pattern of the filter (all the types at once).
    std::string allTypesText;
    // save: looks at each path chosen, before the dialog asks anything; a
    // refused path is said in a box, and the user chooses again.
    std::function<SaveChoice(const std::string& path)> checkChoice;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Error box: caption "Error" (in the user's language), error icon, OK
    // only, no owner window.
    virtual void ErrorBox(std::string_view text) = 0;
    // Error box of a message and what it is about: the message is the
    // program's own text, in the user's language; the detail (a value the user
    // gave, a library's reason) is shown under it as it is.
    virtual void ErrorBoxWithDetail(std::string_view text, std::string_view detail) = 0;
    // Application box: the program's title as caption, exclamation icon, OK.
    virtual void AppMessageBox(std::string_view text) = 0;
    // Box owned by the view: no icon, OK.
    virtual void ViewMessageBox(std::string_view text) = 0;
    // Question box: the program's title as caption, question icon, Yes and
    // No; true for Yes (closing the box answers No).
    virtual bool Question(std::string_view text) = 0;
    // Box that offers choices: the program's title as caption, information
    // icon, one button per choice (program texts, in the user's language) and
    // Close; the index of the choice taken, nothing when the box was closed.
    virtual std::optional<size_t> ChoiceBox(std::string_view text, const std::vector<std::string>& choices) = 0;
    // A confirmed path, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
    // A folder chosen, opened at `initial`; nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& initial) = 0;
};
