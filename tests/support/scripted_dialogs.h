#pragma once
// Dialogs with scripted answers: every box shown is recorded, answers come from a queue
// (OK or the default button when the queue is empty).
#include "platform/dialogs.h"

#include <deque>
#include <string>
#include <vector>

namespace nimbrel::test {

class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        std::string text;
        Buttons buttons;
        Icon icon;
        std::string title;
        Answer defaultButton;
        std::string detail;
    };
    void beep() override { ++beeps; }
    Answer message(const std::string& text, Buttons buttons, Icon icon, const std::string& title,
                   Answer defaultButton) override {
        return messageWithDetail(text, std::string(), buttons, icon, title, defaultButton);
    }
    Answer messageWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                             Icon icon, const std::string& title, Answer defaultButton) override {
        shown.push_back({text, buttons, icon, title, defaultButton, detail});
        if (answers.empty()) return buttons == Buttons::Ok ? Answer::Ok : defaultButton;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    int beeps = 0;
    std::vector<Shown> shown;
    std::deque<Answer> answers;
};

}  // namespace nimbrel::test
