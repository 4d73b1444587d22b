#pragma once
// Message boxes and the beep. The program shows Qt message boxes; tests script the answers.
#include <string>

namespace nimbrel {

enum class Icon { None, Exclamation, Critical, Question, Information };
enum class Buttons { Ok, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Yes, No, Cancel, Retry };

// The title of the program's own message boxes.
inline constexpr const char* AppTitle = "Nimbrel";

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void beep() = 0;
    // Shows a modal message box and returns the button pressed; closing the box answers Cancel
    // where there is a Cancel button, else the default.
    virtual Answer message(const std::string& text, Buttons buttons, Icon icon,
                           const std::string& title = AppTitle,
                           Answer defaultButton = Answer::Ok) = 0;

    // The same with a detail text shown under the message (the cause the program found);
    // backends that have no room for one show the message alone.
    virtual Answer messageWithDetail(const std::string& text, const std::string& detail,
                                     Buttons buttons, Icon icon, const std::string& title,
                                     Answer defaultButton) {
        (void)detail;
        return message(text, buttons, icon, title, defaultButton);
    }

    // A warning: beep first, then the exclamation icon and OK.
    void warn(const std::string& text) {
        beep();
        message(text, Buttons::Ok, Icon::Exclamation);
    }
};

}  // namespace nimbrel
