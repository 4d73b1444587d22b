#pragma once
// What the windows ask of the program, one small interface that the program's wiring implements
// (and a test double in the tests): the message window (the failure route), the settings writer,
// the text editor, the help files, the serial control for a download, whether it may take the port,
// and one live poll.
#include "message/failure_reporter.h"

#include <memory>
#include <string>

namespace nimbrel {

class Failure;
class SerialControl;

class WindowServices : public FailureReporter {
  public:
    // reportFailure: shows a failure in the message window (shown, then waitresponse).
    // SaveSettings.
    virtual void saveSettings() = 0;
    // Opens a file in the text editor, with the program's checks and messages.
    virtual void showInEditor(const std::string& path) = 0;
    // Where a help file beside the program is.
    virtual std::string helpFilePath(const std::string& name) = 0;
    // A new serial control for a download (the bound device, or the simulated unit); null when
    // none can be made.
    virtual std::unique_ptr<SerialControl> makeSerialControl() = 0;
    // Asked before a download takes the port: false refuses it (a live recording holds the
    // port); live polling stops before the answer true.
    virtual bool mayTakePort() = 0;
    // One poll of the live display for the graph window; true when a frame was shown.
    virtual bool pollLive() = 0;
};

}  // namespace nimbrel
