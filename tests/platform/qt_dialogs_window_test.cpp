// The program's message boxes: CR LF shown as line breaks, and file names in the file system's
// encoding (UTF-8), as the browser and the message window show them.
#include "platform/qt_dialogs_ui.h"

#include <QApplication>
#include <QMessageBox>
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

}  // namespace
}  // namespace nimbrel
