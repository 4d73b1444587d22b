#include "shell/program_windows_ui.h"

#include "platform/failure.h"
#include "platform/framed_button_ui.h"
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
      error(program.messages, program.platform.dialogs, program.openFiles),
      graph(GraphWindowContext{.state = program.graphState,
                               .station = program.station,
                               .display = program.display,
                               .recording = program.recorder.state(),
                               .messages = program.messages,
                               .browser = program.browser,
                               .openFiles = program.openFiles,
                               .dialogs = program.platform.dialogs},
            *this, &main) {
    program.failures = this;
    program.platform.port.setWaiter(&waiter_);
    main.attachDownloadWindow(&ocx);
    connectWindows();
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &dir, &ocx, &error, &hex, &graph})
        returnPressesFocusedButton(w);
    // The windows no rule centres stay wholly on the screen where the window manager puts them.
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &ocx, &hex})
        keepOnScreen(w);
}

ProgramWindows::~ProgramWindows() {
    p_.platform.port.setWaiter(nullptr);
}

void ProgramWindows::connectWindows() {
    // The main window's commands.
    QObject::connect(&main, &Nimbrel::showGraphRequested, &graph, &NimbrelGraph::openForLive);
    QObject::connect(&main, &Nimbrel::hexRequested, &hex, &Nimbrelhex::openFromMainWindow);
    QObject::connect(&main, &Nimbrel::directoryRequested, &dir, &NimbrelDir::DirClick);
    QObject::connect(&main, &Nimbrel::graphTimerStopRequested, &graph, &NimbrelGraph::stopPolling);
    QObject::connect(&main, &Nimbrel::graphHideRequested, &graph, [this] {
        graph.stopPolling();
        graph.hide();
    });
    QObject::connect(&main, &Nimbrel::graphStateChanged, &graph, &NimbrelGraph::syncControls);
    QObject::connect(&main, &Nimbrel::portChosen, &ocx,
                     [this](int comPort) { ocx.showPortOption(comPort - 1); });
    // Closing the main window ends the program at once: every window closes, nothing is saved.
    QObject::connect(&main, &Nimbrel::closed, [this] {
        p_.openFiles.closeAll();
        QCoreApplication::exit(0);
    });

    // Back from the graph window: RunIt's caption follows whether polling restarts.
    QObject::connect(&graph, &NimbrelGraph::mainRequested, &main, &Nimbrel::showFromGraph);
    QObject::connect(&graph, &NimbrelGraph::sampleCountShown, &main, [this](const std::string& t) {
        main.SampleCount->setText(QString::fromStdString(t));
    });

    // The directory window's revised D file compiles in the download window; a P file
    // double-clicked there loads into the graph window.
    QObject::connect(&dir, &NimbrelDir::reviseCompileRequested, &ocx,
                     [this](const std::string& revised) {
                         ocx.startCompilation(OutputtingCaptionPrefix + revised, revised);
                     });
    QObject::connect(&dir, &NimbrelDir::graphFileRequested, &graph, [this] {
        bringToFront(&graph);
        graph.InputSamples();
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
