#pragma once
// A push button whose caption wraps onto more lines when it is wider than the button, as the
// windows' narrow and tall buttons need.
#include <QPushButton>

namespace nimbrel {

class WrappingButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nimbrel
