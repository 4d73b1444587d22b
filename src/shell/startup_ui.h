#pragma once
// Start-up on the real windows: the controls Form_Load sets, on the main window, the directory
// window, the download window and the message window.
#include "program/startup.h"

namespace nimbrel {

class Nimbrel;
class NimbrelDir;
class NimbrelOCX;
class NimbrelShowError;

class StartupOnWindows : public StartupWindows {
  public:
    StartupOnWindows(Nimbrel& main, NimbrelDir& dir, NimbrelOCX& ocx, NimbrelShowError& error)
        : main_(main), dir_(dir), ocx_(ocx), error_(error) {}

    void selectOcxPort(int index, bool runClick) override;
    void selectInfixOption(int index) override;
    void showComboText() override;
    void showComboList() override;
    void setDirPath(const std::string& path) override;
    void setDrive(const std::string& drive) override;
    void showSettings() override;
    void applyGaugeLayout(const GaugeLayout& layout) override;
    void hideMainWindow() override;
    void showMessageWindow(const Failure& failure) override;

  private:
    Nimbrel& main_;
    NimbrelDir& dir_;
    NimbrelOCX& ocx_;
    NimbrelShowError& error_;
};

}  // namespace nimbrel
