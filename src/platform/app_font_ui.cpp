#include "platform/app_font_ui.h"

#include "platform/twips.h"

#include <QApplication>
#include <QFontDatabase>

#include <cmath>

namespace nimbrel {

int pointsAsPixels(double points) {
    return static_cast<int>(std::lround(points * 20 / TwipsPerPixel));
}

QFont fontOfPoints(double points, bool bold) {
    QFont f(ApplicationFontFamily);
    f.setPixelSize(pointsAsPixels(points));
    f.setBold(bold);
    return f;
}

void fixFontResolution() {
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
}

void useApplicationFont() {
    for (const char* file : ApplicationFontFiles)
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont f = fontOfPoints(8.25);
    f.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(f);
}

}  // namespace nimbrel
