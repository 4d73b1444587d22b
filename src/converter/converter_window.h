#pragma once
// The converter window `Nimbrelhex`: an entry typed in binary, hexadecimal or decimal shown in
// all three bases, and the powers of two. The window holds the controls, named as the program's
// documentation names them ("Textget", "Binary_0" for Binary(0), "Label7_3" for Label7(3)), and
// shows what HexConverter decides.
#include "converter/hex_converter.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace nimbrel {

class Nimbrelhex : public QWidget {
    Q_OBJECT
  public:
    explicit Nimbrelhex(QWidget* parent = nullptr);

    // The main window's "Hex" button, once its recording guard has let it through: shows the
    // window, not modal, and brings it to the front. Returns at once.
    void openFromMainWindow();

    // The window state behind the controls.
    const HexConverter& state() const { return converter_; }

    QLineEdit* Textget;
    QPushButton *Convert, *Command1, *Command2, *Quit;
    QRadioButton *Option1, *Option2, *Option3, *Option4;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label8, *Label9, *Label10,
        *Label11, *Label12;
    QLabel *Decival, *HexVal;
    std::array<QLabel*, 8> Binary;
    std::array<QLabel*, 8> Label7;
    QListWidget* List1;

  protected:
    // Enter presses `Convert` wherever the focus is, except on another button (which Enter
    // presses instead) and in the powers list (where Enter chooses the current power).
    void keyPressEvent(QKeyEvent* event) override;
    // The close box unloads the window: when next shown it starts as new, list included.
    void closeEvent(QCloseEvent* event) override;

  private:
    void ConvertClick();
    void OptionClick(EntryMode mode);
    void Command1Click();
    void List1Click(int row);
    void Command2Click();
    void QuitClick();

    // The entry box into the state before an event, every display out of it afterwards.
    void readEntry();
    void showState();
    void fillList();
    void focusEntry();

    HexConverter converter_;
};

}  // namespace nimbrel
