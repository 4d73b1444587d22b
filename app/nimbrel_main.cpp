// The program: the main window Nimbrel on the bound ports (or the simulated unit).
#include "browser/browser_window.h"
#include "converter/converter_window.h"
#include "graph/graph_state.h"
#include "graph/graph_window.h"
#include "logdata/download_window.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/device_binding.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/qt_dialogs_ui.h"
#include "platform/serial_control.h"
#include "platform/twips_ui.h"
#include "shell/display_ui.h"
#include "shell/editor_launch.h"
#include "shell/main_window.h"
#include "shell/port_binding.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/startup.h"
#include "shell/startup_ui.h"
#include "unitsim/sim_serial_control.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
const char* const Usage = "usage: nimbrel [options]\n"
                          "\n"
                          "Opens Nimbrel, the program for the Nimbrel weather sensor unit.\n"
                          "COM1 and COM2 of its settings stand for serial devices:\n"
                          "\n";
}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    if (printVersionIfAsked(argc, argv, "nimbrel")) return 0;
    DisplayGuard display;
    QApplication app(argc, argv);
    display.opened();
    std::vector<std::string> args;
    for (const QString& a : app.arguments().mid(1))
        args.push_back(a.toLocal8Bit().toStdString());
    DeviceBinding binding;
    std::vector<std::string> rest;
    if (auto error = parseDeviceBinding(args, binding, rest)) {
        std::fprintf(stderr, "nimbrel: %s\n", error->c_str());
        return 2;
    }
    if (binding.help || !rest.empty()) {
        if (!rest.empty()) std::fprintf(stderr, "nimbrel: unknown option %s\n", rest[0].c_str());
        std::fputs(Usage, binding.help ? stdout : stderr);
        std::fputs(DeviceBindingHelp, binding.help ? stdout : stderr);
        return binding.help ? 0 : 2;
    }
    if (auto error = enterProgramFolder(binding, argv[0])) {
        std::fprintf(stderr, "nimbrel: %s\n", error->c_str());
        return 1;
    }

    RealClock clock;
    BoundPort bound = bindPort(binding, clock, std::cerr);
    QtDialogs dialogs;
    DesktopEditor editor;
    Program program(Platform{*bound.port, clock, dialogs, editor, binding});
    // Ends the program at once: files closed, nothing saved.
    program.endProgram = [&program] {
        program.openFiles.closeAll();
        std::exit(0);
    };

    Nimbrel nimbrel(program);
    NimbrelDir dir(program.browser, program.messages, program.files, program.openFiles, dialogs);
    NimbrelOCX ocx(OcxState{program.station, program.calibration, program.files, program.openFiles,
                            program.messages, program.link, clock, dialogs, editor});
    NimbrelShowError error(program.messages, dialogs, program.openFiles);
    Nimbrelhex hex(dialogs);
    nimbrel.onHex = [&hex] { hex.openFromMainWindow(); };

    program.reportFailure = [&error](const Failure& f) { error.report(f); };
    error.onOk = [&nimbrel] { bringToFront(&nimbrel); };
    ocx.makeSerialControl = [&binding] { return makeBoundSerialControl(binding); };
    ocx.saveSettings = [&program] { SaveSettings(program); };
    ocx.reportFailure = program.reportFailure;
    ocx.mayTakePort = [&nimbrel] { return nimbrel.mayTakePortForDownload(); };
    ocx.showInEditor = [&program](const std::string& path) { showInEditor(program, path); };
    nimbrel.attachDownloadWindow(&ocx);

    GraphWindowState graphState{program.graph,
                                program.files.FileGraphMode,
                                program.graphView.GraphLeft,
                                program.graphView.GraphColour,
                                program.graphView.Line2Visible,
                                program.graphView.Text1,
                                program.graphView.RecordingVisible,
                                program.timings.GraphSampleText,
                                program.UnitSampleRate,
                                program.graphView.timerEnabled};
    NimbrelGraph graph(
        GraphWindowContext{graphState, program.station, program.recorder.state(), program.messages,
                           program.browser, program.openFiles, dialogs, program.reportFailure,
                           [&nimbrel] { return nimbrel.pollForGraph(); },
                           [&nimbrel] {
                               auto t = [](QLabel* l) { return l->text().toStdString(); };
                               return std::array<std::string, 9>{
                                   t(nimbrel.HumidQty),  t(nimbrel.SoilQty),
                                   t(nimbrel.LightQty),  t(nimbrel.WaterQty),
                                   t(nimbrel.TempQtyC0), t(nimbrel.BaromQty),
                                   t(nimbrel.WindQtyK0), t(nimbrel.TempQtyF0),
                                   t(nimbrel.WindQtyM0)};
                           },
                           [&nimbrel](bool enableMainTimer) {
                               // RunIt's caption follows whether polling restarts.
                               nimbrel.showFromGraph(enableMainTimer);
                           },
                           [&nimbrel](const std::string& text) {
                               nimbrel.SampleCount->setText(QString::fromStdString(text));
                           }},
        &nimbrel);
    nimbrel.onShowGraph = [&nimbrel, &graph] {
        nimbrel.handPollingToGraph();
        graph.openForLive();
    };
    nimbrel.onHideGraph = [&graph] {
        graph.stopPolling();
        graph.hide();
    };
    nimbrel.onStopGraphTimer = [&graph] { graph.stopPolling(); };

    // The directory window: the Directory button stops polling, then positions the browser.
    dir.saveSettings = [&program] { SaveSettings(program); };
    dir.showInEditor = [&program](const std::string& path) { showInEditor(program, path); };
    dir.helpFilePath = [](const std::string& name) { return helpFilePath(name); };
    dir.reportFailure = program.reportFailure;
    dir.reviseCompile = [&ocx](const std::string& revisedName) {
        ocx.setStatusCaption("Outputting data to " + revisedName);
        ocx.setLabel2("");
        ocx.setEnabled(true);
        bringToFront(&ocx);
        ocx.repaint();
        ocx.CompileIt(revisedName);
    };
    dir.showGraphFile = [&graph] {
        bringToFront(&graph);
        graph.InputSamples();
    };
    nimbrel.onDirectory = [&nimbrel, &dir] {
        nimbrel.setPolling(false);
        dir.DirClick();
    };
    nimbrel.onGraphStateChanged = [&graph] { graph.syncControls(); };
    nimbrel.onPortChosen = [&ocx](int comPort) { ocx.showPortOption(comPort - 1); };
    // Closing the main window ends the program at once: every window closes, nothing is saved.
    nimbrel.onClose = [&program] {
        program.openFiles.closeAll();
        QCoreApplication::exit(0);
    };

    StartupOnWindows startupWindows(nimbrel, dir, ocx, error);
    StartupResult started = Form_Load(program, startupWindows);
    if (started.ended) return 0;
    if (const std::string hint = portHint(binding, program.link.ComPortNumber); !hint.empty())
        std::cerr << hint << "\n";
    if (started.completed) nimbrel.show();
    return app.exec();
}
