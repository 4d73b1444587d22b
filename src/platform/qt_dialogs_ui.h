#pragma once
// Message boxes and the beep through Qt.
#include "platform/dialogs.h"

class QWidget;

namespace nimbrel {

class QtDialogs : public Dialogs {
  public:
    void beep() override;
    Answer message(const std::string& text, Buttons buttons, Icon icon, const std::string& title,
                   Answer defaultButton) override;
    // The detail as the box's informative text, under the message: no button more.
    Answer messageWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                             Icon icon, const std::string& title, Answer defaultButton) override;
};

}  // namespace nimbrel
