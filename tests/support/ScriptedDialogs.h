// Stands in for the message boxes and file dialogs: records every box (error
// boxes as "Error: text", or "Error: text\ndetail", view-owned boxes as "view: text", application boxes
// as the text alone, questions as "question: text", answered from a queue
// with No once it is empty, choice boxes as "choice: text", answered from a
// queue with Close once it is empty) and answers the file dialogs from a queue, cancelling
// when it is empty. An answer the request's check refuses is recorded as the
// dialog's box ("refused: text\ndetail") and the next answer is taken, as a
// user chooses again; the file an accepted answer's questions name is kept.
#pragma once

#include <deque>
#include <optional>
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
    bool Question(std::string_view t) override {
        boxes.push_back("question: " + std::string(t));
        if (replies.empty()) return false;
        const bool yes = replies.front();
        replies.pop_front();
        return yes;
    }
    std::optional<size_t> ChoiceBox(std::string_view t, const std::vector<std::string>&) override {
        boxes.push_back("choice: " + std::string(t));
        if (picks.empty()) return std::nullopt;
        const std::optional<size_t> pick = picks.front();
        picks.pop_front();
        return pick;
    }
    std::deque<std::optional<size_t>> picks;  // the choice boxes' answers, nothing for Close
    // The next of `folders`, nothing once they are used up.
    std::optional<std::string> ChooseFolder(const std::string& initial) override {
        folderRequests.push_back(initial);
        if (folders.empty()) return std::nullopt;
        std::string f = folders.front();
        folders.pop_front();
        return f;
    }
    std::deque<std::string> folders;
    std::vector<std::string> folderRequests;
    std::optional<std::string> ChooseFile(const FileDialogRequest& r) override {
        requests.push_back(r);
        while (!answers.empty()) {
            std::string a = answers.front();
            answers.pop_front();
            if (!r.checkChoice) return a;
            const SaveChoice choice = r.checkChoice(a);
            if (choice.refusal.empty()) {
                named.push_back(choice.replaced.empty() ? a : choice.replaced);
                return a;
            }
            boxes.push_back("refused: " + choice.refusal + "\n" + choice.detail);
        }
        return std::nullopt;
    }

    std::deque<std::string> answers;
    std::deque<bool> replies;  // the questions' answers, Yes for true; No once it is empty
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> boxes;
    std::vector<std::string> named;  // per accepted save: the file its questions name
};
