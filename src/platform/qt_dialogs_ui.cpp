#include "platform/qt_dialogs_ui.h"

#include "platform/shown_text_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace nimbrel {

namespace {
// Line ends as the program writes them (CR LF, a paragraph as CR CR LF) shown as line breaks.
QString displayText(const std::string& text) {
    QString t = shownText(text);
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

QMessageBox::StandardButton standard(Answer a) {
    switch (a) {
    case Answer::Ok:
        return QMessageBox::Ok;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Retry:
        return QMessageBox::Retry;
    }
    return QMessageBox::Ok;
}
// A question with only Yes and No has no way out but its two buttons: Escape and the title bar's
// close do nothing (a box would otherwise take them for No).
class OnlyItsButtons : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

void QtDialogs::beep() {
    QApplication::beep();
}

Answer QtDialogs::message(const std::string& text, Buttons buttons, Icon icon,
                          const std::string& title, Answer defaultButton) {
    return messageWithDetail(text, std::string(), buttons, icon, title, defaultButton);
}

Answer QtDialogs::messageWithDetail(const std::string& text, const std::string& detail,
                                    Buttons buttons, Icon icon, const std::string& title,
                                    Answer defaultButton) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(shownText(title));
    box.setText(displayText(text));
    if (!detail.empty()) box.setInformativeText(displayText(detail));
    switch (icon) {
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::None:
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.installEventFilter(new OnlyItsButtons(&box));
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    if (buttons != Buttons::Ok) box.setDefaultButton(standard(defaultButton));
    int r = box.exec();
    switch (r) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        return buttons == Buttons::Ok      ? Answer::Ok
               : buttons == Buttons::YesNo ? Answer::No
                                           : Answer::Cancel;
    }
}

}  // namespace nimbrel
