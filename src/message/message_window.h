#pragma once
// The message window `NimbrelShowError`: the system's report of a failure (description and
// number) beside what the program was doing and a hint. Shown without waiting; OK hides it and
// brings back the main window. Controls carry the names of the program's documentation as
// their objectName ("Label2", "Exit", ...).
#include "message/message_layout.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace nimbrel {

class Dialogs;
class Failure;
class FileTable;
struct MessageState;
struct ShownMessage;

class NimbrelShowError : public QWidget {
    Q_OBJECT
  public:
    NimbrelShowError(MessageState& messages, Dialogs& dialogs, FileTable& files,
                     QWidget* parent = nullptr);

    // Shows the window (not modal, centred on the screen) and fills it for the failure the
    // caller is handling (waitresponse). Returns at once.
    void report(const Failure& pending);
    // Fills the labels without showing the window.
    void waitresponse(const Failure& pending);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QPushButton* Exit;

  signals:
    // OK has hidden the window: the main window is to be shown.
    void okPressed();

  protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    // Enter, Return and Escape are OK, as Space on the focused OK is.
    void keyPressEvent(QKeyEvent*) override;

  private:
    void ExitClick();
    MessageState& messages_;
    Dialogs& dialogs_;
    FileTable& files_;
};

}  // namespace nimbrel
