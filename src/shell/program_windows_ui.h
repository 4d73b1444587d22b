#pragma once
// The program's six windows and how they reach each other: this class owns them, connects each
// window's requests to what the others do, and serves what every window asks of the program
// (WindowServices). main() creates it; the wiring test builds it offscreen. The graph and the
// number-base converter, which most runs never show, are made when first asked for: the start
// to the main window makes neither.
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

#include <memory>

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

    // Live values reach the main window and the graph at most perSecond times a second.
    void setLivePace(int perSecond);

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
    // Made on the first call, as they were made with the others.
    Nimbrelhex& hex();
    NimbrelGraph& graph();

  private:
    void connectWindows();
    // What the graph heard of while it was not made: its controls follow the state once made.
    void whileNoGraph(bool stopPolling, bool stateChanged);

    std::unique_ptr<Nimbrelhex> hex_;
    std::unique_ptr<NimbrelGraph> graph_;  // after main, its owner: it goes first
    int livePace_ = 0;
    bool graphStateChanged_ = false;
};

}  // namespace nimbrel
