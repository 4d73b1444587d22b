// Window tests run with a QApplication on the offscreen platform.
#include "platform/app_font_ui.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    nimbrel::fixFontResolution();
    QApplication app(argc, argv);
    nimbrel::useApplicationFont();  // the program's font: the layouts are measured in it
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
