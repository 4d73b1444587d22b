#pragma once
// Start-up without a display: Qt would abort with its own advice about reinstalling. The guard
// turns that into one clear line and exit status 1.
#include <QString>
#include <QtGlobal>

#include <vector>

namespace nimbrel {

inline constexpr const char* NoDisplayLine =
    "nimbrel: no display: start it on a desktop, or under xvfb-run; the tools without windows "
    "are in nimbrel-tools\n";

// Held while the QApplication is made: Qt's messages are kept back; a fatal one (no platform
// could be opened) prints NoDisplayLine and ends the process with status 1. Once the display
// is open, `opened()` passes the kept messages on.
class DisplayGuard {
  public:
    DisplayGuard();
    ~DisplayGuard();
    void opened();

  private:
    QtMessageHandler previous_;
    bool active_ = true;
};

}  // namespace nimbrel
