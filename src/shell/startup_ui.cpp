#include "shell/startup_ui.h"

#include "browser/browser_window.h"
#include "logdata/download_window.h"
#include "message/message_window.h"
#include "program/gauge_layout.h"
#include "shell/main_window.h"

namespace nimbrel {

void StartupOnWindows::selectOcxPort(int index, bool runClick) {
    if (runClick)
        ocx_.selectOption1AtStartUp(index);
    else
        ocx_.showPortOption(index);
}

void StartupOnWindows::selectInfixOption(int index) {
    dir_.selectInfixOption(index);
}
void StartupOnWindows::showComboText() {
    dir_.showComboText();
}
void StartupOnWindows::showComboList() {
    dir_.showComboList();
}
void StartupOnWindows::setDirPath(const std::string& path) {
    dir_.setDirPath(path);
}
void StartupOnWindows::setDrive(const std::string& drive) {
    dir_.setDrive(drive);
}

void StartupOnWindows::showSettings() {
    main_.showCalibration();
    main_.showTimingList();
    main_.showRateCaption();
}

void StartupOnWindows::applyGaugeLayout(const GaugeLayout& layout) {
    for (int s = 0; s < static_cast<int>(layout.scales.size()); ++s) {
        const ScaleLayout& scale = layout.scales[static_cast<size_t>(s)];
        for (size_t k = 0; k < scale.tickY.size(); ++k) {
            const int index = scale.firstIndex + static_cast<int>(k);
            main_.setScaleTick(s, index, scale.tickY[k]);
            main_.setScaleLabelTop(s, index, scale.labelTop[k]);
        }
    }
    for (int k = 0; k < RainbowRingCount; ++k) {
        const RingLayout& r = layout.rings[static_cast<size_t>(k)];
        main_.setRainbowRing(k, r.left, r.top, r.size, QColor(r.red, r.green, r.blue));
    }
}

void StartupOnWindows::hideMainWindow() {
    main_.hide();
}

void StartupOnWindows::showMessageWindow(const Failure& failure) {
    error_.report(failure);
}

}  // namespace nimbrel
