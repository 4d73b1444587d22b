#pragma once
// The program's six windows and how they reach each other: this class owns them, connects each
// window's requests to what the others do, and serves what every window asks of the program
// (WindowServices). main() creates it; the wiring test builds it offscreen.
#include "browser/browser_window.h"
#include "converter/converter_window.h"
#include "graph/graph_state.h"
#include "graph/graph_window.h"
#include "logdata/download_window.h"
#include "message/message_window.h"
#include "message/window_services.h"
#include "platform/event_loop_waiter_ui.h"
#include "program/startup.h"
#include "shell/main_window.h"

namespace nimbrel {

struct Program;

class ProgramWindows : public WindowServices {
  public:
    explicit ProgramWindows(Program& program);
    ~ProgramWindows() override;
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Runs start-up on the windows. The caller shows the main window when it completed.
    StartupResult start();

    // WindowServices.
    void reportFailure(const Failure& failure) override;
    void saveSettings() override;
    void showInEditor(const std::string& path) override;
    std::string helpFilePath(const std::string& name) override;
    std::unique_ptr<SerialControl> makeSerialControl() override;
    bool mayTakePort() override;
    bool pollLive() override;

  private:
    Program& p_;
    // While a poll waits for its bytes the windows paint and answer assistive technology.
    EventLoopWaiter waiter_;

  public:
    Nimbrel main;
    NimbrelDir dir;
    NimbrelOCX ocx;
    NimbrelShowError error;
    Nimbrelhex hex;
    NimbrelGraph graph;

  private:
    void connectWindows();
};

}  // namespace nimbrel
