#include "shell/program_windows_ui.h"

#include "platform/failure.h"
#include "platform/framed_button_ui.h"
#include "platform/live_pace_ui.h"
#include "platform/placement_ui.h"
#include "platform/port_io.h"
#include "platform/serial_control.h"
#include "platform/twips_ui.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "shell/editor_launch.h"
#include "shell/startup_ui.h"
#include "unitsim/sim_serial_control.h"

#include <QCoreApplication>
#include <QLabel>

namespace nimbrel {

ProgramWindows::ProgramWindows(Program& program)
    : p_(program), main(program), dir(program.browser, program.messages, program.files,
                                      program.openFiles, program.platform.dialogs, *this),
      ocx(OcxState{.station = program.station,
                   .calibration = program.calibration,
                   .files = program.files,
                   .openFiles = program.openFiles,
                   .messages = program.messages,
                   .link = program.link,
                   .clock = program.platform.clock,
                   .dialogs = program.platform.dialogs},
          *this),
      error(program.messages, program.platform.dialogs, program.openFiles) {
    program.failures = this;
    program.platform.port.setWaiter(&waiter_);
    main.attachDownloadWindow(&ocx);
    connectWindows();
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &dir, &ocx, &error})
        returnPressesFocusedButton(w);
    // The windows no rule centres stay wholly on the screen where the window manager puts them.
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &ocx})
        keepOnScreen(w);
}

Nimbrelhex& ProgramWindows::hex() {
    if (!hex_) {
        hex_ = std::make_unique<Nimbrelhex>();
        returnPressesFocusedButton(hex_.get());
        keepOnScreen(hex_.get());
    }
    return *hex_;
}

NimbrelGraph& ProgramWindows::graph() {
    if (graph_) return *graph_;
    graph_ = std::make_unique<NimbrelGraph>(GraphWindowContext{.state = p_.graphState,
                                                               .station = p_.station,
                                                               .display = p_.display,
                                                               .recording = p_.recorder.state(),
                                                               .messages = p_.messages,
                                                               .browser = p_.browser,
                                                               .openFiles = p_.openFiles,
                                                               .dialogs = p_.platform.dialogs},
                                            *this, &main);
    NimbrelGraph& graph = *graph_;
    graph.livePace().setPerSecond(livePace_);
    // Back from the graph window: RunIt's caption follows whether polling restarts.
    QObject::connect(&graph, &NimbrelGraph::mainRequested, &main, &Nimbrel::showFromGraph);
    QObject::connect(&graph, &NimbrelGraph::sampleCountShown, &main, [this](const std::string& t) {
        main.SampleCount->setText(QString::fromStdString(t));
    });
    returnPressesFocusedButton(&graph);
    if (graphStateChanged_) graph.syncControls();
    return graph;
}

void ProgramWindows::setLivePace(int perSecond) {
    livePace_ = perSecond;
    main.livePace().setPerSecond(perSecond);
    if (graph_) graph_->livePace().setPerSecond(perSecond);
}

void ProgramWindows::whileNoGraph(bool stopPolling, bool stateChanged) {
    if (stopPolling) p_.graphState.timerEnabled = false;  // as the graph's own stop does
    graphStateChanged_ |= stateChanged;
}

ProgramWindows::~ProgramWindows() {
    p_.platform.port.setWaiter(nullptr);
}

void ProgramWindows::connectWindows() {
    // The main window's commands.
    QObject::connect(&main, &Nimbrel::showGraphRequested, &main, [this] { graph().openForLive(); });
    QObject::connect(&main, &Nimbrel::hexRequested, &main, [this] { hex().openFromMainWindow(); });
    QObject::connect(&main, &Nimbrel::directoryRequested, &dir, &NimbrelDir::DirClick);
    QObject::connect(&main, &Nimbrel::graphTimerStopRequested, &main, [this] {
        if (graph_)
            graph_->stopPolling();
        else
            whileNoGraph(true, false);
    });
    QObject::connect(&main, &Nimbrel::graphHideRequested, &main, [this] {
        if (!graph_) return whileNoGraph(true, false);
        graph_->stopPolling();
        graph_->hide();
    });
    QObject::connect(&main, &Nimbrel::graphStateChanged, &main, [this] {
        if (graph_)
            graph_->syncControls();
        else
            whileNoGraph(false, true);
    });
    QObject::connect(&main, &Nimbrel::portChosen, &ocx,
                     [this](int comPort) { ocx.showPortOption(comPort - 1); });
    // Closing the main window ends the program at once: every window closes, nothing is saved.
    QObject::connect(&main, &Nimbrel::closed, [this] {
        p_.openFiles.closeAll();
        QCoreApplication::exit(0);
    });

    // The directory window's revised D file compiles in the download window; a P file
    // double-clicked there loads into the graph window.
    QObject::connect(&dir, &NimbrelDir::reviseCompileRequested, &ocx,
                     [this](const std::string& revised) {
                         ocx.startCompilation(OutputtingCaptionPrefix + revised, revised);
                     });
    QObject::connect(&dir, &NimbrelDir::graphFileRequested, &dir, [this] {
        bringToFront(&graph());
        graph().InputSamples();
    });

    // OK of the message window brings back the main window.
    QObject::connect(&error, &NimbrelShowError::okPressed, &main, [this] { bringToFront(&main); });
}

StartupResult ProgramWindows::start() {
    StartupOnWindows startupWindows(main, dir, ocx, error);
    return Form_Load(p_, startupWindows);
}

void ProgramWindows::reportFailure(const Failure& failure) {
    error.report(failure);
}

void ProgramWindows::saveSettings() {
    SaveSettings(p_);
}

void ProgramWindows::showInEditor(const std::string& path) {
    nimbrel::showInEditor(p_, path);
}

std::string ProgramWindows::helpFilePath(const std::string& name) {
    return nimbrel::helpFilePath(name);
}

std::unique_ptr<SerialControl> ProgramWindows::makeSerialControl() {
    return makeBoundSerialControl(p_.platform.binding);
}

bool ProgramWindows::mayTakePort() {
    return main.mayTakePortForDownload();
}

bool ProgramWindows::pollLive() {
    return main.pollForGraph();
}

}  // namespace nimbrel
