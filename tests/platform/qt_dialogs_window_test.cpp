// The program's message boxes: CR LF shown as line breaks, and file names in the file system's
// encoding (UTF-8), as the browser and the message window show them.
#include "platform/qt_dialogs_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(QtDialogs, FileNamesWithNonAsciiLettersAndLineBreaks) {
    QtDialogs qt;
    Dialogs& dialogs = qt;
    QString seen;
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen = box->text();
                box->accept();
            }
    });
    dialogs.message("The file /data/M\xc3\xbcller/NimbrelLP 03Jul05 14-30-59.txt could not be "
                    "found.\r\nIt cannot be shown.\r\r\nEnd",
                    Buttons::Ok, Icon::Exclamation);
    EXPECT_EQ(seen, QString::fromUtf8("The file /data/M\u00fcller/NimbrelLP 03Jul05 14-30-59.txt "
                                      "could not be found.\nIt cannot be shown.\n\nEnd"));
}

// A detail stands under the message as the box's informative text; the buttons stay the ones asked
// for (no "Show Details..." button).
TEST(QtDialogs, TheDetailStandsUnderTheMessageWithNoButtonMore) {
    QtDialogs qt;
    Dialogs& dialogs = qt;
    QString text, informative;
    int buttons = -1;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                text = box->text();
                informative = box->informativeText();
                buttons = static_cast<int>(box->buttons().size());
                box->button(QMessageBox::Cancel)->click();
            }
    });
    const Answer a = dialogs.messageWithDetail(
        "Serial link failed\r\r\nClick CANCEL to abort the running",
        "COM2 is silent: /dev/ttyUSB0 is busy: another program is using it", Buttons::YesNoCancel,
        Icon::Critical, AppTitle, Answer::No);
    EXPECT_EQ(a, Answer::Cancel);
    EXPECT_EQ(text, "Serial link failed\n\nClick CANCEL to abort the running");
    EXPECT_EQ(informative, "COM2 is silent: /dev/ttyUSB0 is busy: another program is using it");
    EXPECT_EQ(buttons, 3);
}

QMessageBox* shownBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// A Yes/No question has no way out but its two buttons; the Yes/No/Cancel box keeps its Cancel
// for Escape and the close box.
TEST(QtDialogs, EscapeAndTheCloseBoxLeaveAYesNoQuestionStandingAndCancelAYesNoCancelBox) {
    struct Case {
        Buttons buttons;
        bool closeBox;
        bool staysUp;
        Answer then;
    } cases[] = {{Buttons::YesNo, false, true, Answer::Yes},
                 {Buttons::YesNo, true, true, Answer::Yes},
                 {Buttons::YesNoCancel, false, false, Answer::Cancel},
                 {Buttons::YesNoCancel, true, false, Answer::Cancel}};
    for (const Case& c : cases) {
        QtDialogs qt;
        Dialogs& dialogs = qt;
        bool stillUp = false;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = shownBox();
            ASSERT_NE(box, nullptr);
            if (c.closeBox)
                box->close();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            stillUp = box->isVisible();
            if (stillUp) box->button(QMessageBox::Yes)->click();
        });
        const Answer a =
            dialogs.message("Do you wish to download all EEPROM data from Nimbrel unit?", c.buttons,
                            Icon::Question, AppTitle, Answer::No);
        EXPECT_EQ(stillUp, c.staysUp) << c.closeBox;
        EXPECT_EQ(a, c.then) << c.closeBox;
    }
}

}  // namespace
}  // namespace nimbrel
