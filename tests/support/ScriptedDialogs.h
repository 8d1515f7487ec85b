// Stands in for the message boxes and file dialogs: records every box (error
// boxes as "Error: text", or "Error: text\ndetail", view-owned boxes as "view: text", application boxes
// as the text alone) and answers the file dialogs from a queue, cancelling
// when it is empty.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/Dialogs.h"

class ScriptedDialogs : public IDialogs {
public:
    void ErrorBox(std::string_view t) override { boxes.push_back("Error: " + std::string(t)); }
    void ErrorBoxWithDetail(std::string_view t, std::string_view detail) override {
        boxes.push_back("Error: " + std::string(t) + "\n" + std::string(detail));
    }
    void AppMessageBox(std::string_view t) override { boxes.push_back(std::string(t)); }
    void ViewMessageBox(std::string_view t) override { boxes.push_back("view: " + std::string(t)); }
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        requests.push_back(r);
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }

    std::deque<std::string> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> boxes;
};
