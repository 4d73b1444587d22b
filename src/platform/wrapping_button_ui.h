#pragma once
// A push button whose caption wraps onto more lines when it is wider than the button, as the
// windows' narrow and tall buttons need; its focus is framed as FramedButton's.
#include "platform/framed_button_ui.h"

namespace nimbrel {

class WrappingButton : public FramedButton {
    Q_OBJECT
  public:
    using FramedButton::FramedButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbrel
