#pragma once
// A push button that shows the keyboard focus plainly, whatever its colour (cyan, green, grey,
// magenta, yellow): a black frame drawn inside the button, so that neither the button nor its
// caption moves when the focus comes or goes.
#include <QPushButton>

namespace nimbrel {

// Draws the focus frame over a button that has the focus (from its paint event).
void drawFocusFrame(QPushButton* button);

// The pixels between the button's edge and the frame, and the frame's width.
inline constexpr int FocusFrameInset = 2;
inline constexpr int FocusFrameWidth = 2;

class FramedButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Return and Enter press the push button that has the focus, on every push button of `window`
// (as Space does).
void returnPressesFocusedButton(QWidget* window);

}  // namespace nimbrel
