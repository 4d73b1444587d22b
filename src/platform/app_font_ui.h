#pragma once
// The windows' one font. The twip layouts were drawn for a small UI font of about 8 points on a
// 96-dpi screen; Liberation Sans (Debian's fonts-liberation2, metric-compatible with Arial)
// fits them, and loading it from its file makes every machine draw the same letters.
#include <QFont>

namespace nimbrel {

inline constexpr const char* ApplicationFontFamily = "Liberation Sans";
inline constexpr const char* ApplicationFontFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};

// A size in points as a layout names it ("bold 8.25-point"), in pixels of the twip geometry
// (20 twips a point, 15 twips a pixel): 8.25 points are 11 pixels, 9.75 points 13.
int pointsAsPixels(double points);
QFont fontOfPoints(double points, bool bold = false);

// Before the QApplication: point sizes in style sheets count at 96 dpi, as the twips do.
void fixFontResolution();
// After it: loads the font and makes it the application's font (8.25 points).
void useApplicationFont();

}  // namespace nimbrel
