// nimbrel-tools compile and download: the compilation and the EEPROM download of the download
// window, on the same code, without a window.
#include "logdata/compile.h"
#include "logdata/data_files.h"
#include "logdata/download.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/port_io.h"
#include "platform/serial_control.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/tools.h"
#include "station/unit_link.h"
#include "unitsim/sim_serial_control.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

namespace nimbrel {

namespace {

const char* const CompileUsage =
    "usage: nimbrel-tools compile D-FILE [P-FILE]\n"
    "\n"
    "Compiles the D file into its P file with the calibration of NimbrelSettings.txt in the\n"
    "program folder (the default calibration when there is none). P-FILE defaults to the\n"
    "revised name beside D-FILE (NimbrelLD x.txt gives NimbrelLP R x.txt). Relative paths are\n"
    "taken from the program folder. Prints the P file's path; a failure prints its number and\n"
    "description on standard error and exits with status 1.\n";

const char* const DownloadUsage =
    "usage: nimbrel-tools download [--port 1|2] [device binding options]\n"
    "\n"
    "Downloads the unit's EEPROM log as the download window does, leaving store.txt,\n"
    "store1.txt, store2.txt and the NimbrelED and NimbrelEP files in the program folder, and\n"
    "prints the ED and EP names. --port chooses COM1 or COM2 (default: the port of\n"
    "NimbrelSettings.txt, COM2 when there is none). Each failure prints its message on\n"
    "standard error and exits with status 1.\n";

// The tools drive no live link.
class NoPort : public PortIo {
  public:
    // Writes are dropped and reads give 0, which lets the program be built without touching a
    // port.
    void Out32(int, int) override {}
    int Inp32(int) override { return 0; }
};

// Message boxes go to standard error, one line per line of the box.
class StderrDialogs : public Dialogs {
  public:
    void beep() override {}
    // Answers with the caller's default at once, since nobody is there to click. Carriage returns
    // are dropped and trailing newlines cut, so "A\n\r\rB\n" prints as A and B on two lines.
    Answer message(const std::string& text, Buttons, Icon, const std::string&, Answer d) override {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') continue;
            out.push_back(text[i]);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        std::fprintf(stderr, "%s\n", out.c_str());
        return d;
    }
};

// The download window, without a window.
class QuietDownloadWindow : public DownloadWindow {
  public:
    // The download code reports its progress through these calls; each one does nothing, so only
    // message boxes, failures and the final names reach the terminal.
    void setProgressMaximum(std::uint64_t) override {}
    void setProgressValue(std::uint64_t) override {}
    void setStatusCaption(const std::string&) override {}
    void showViewButtons() override {}
    void setLabel2(const std::string&) override {}
    void setLabel3(const std::string&) override {}
    void setLabel3Visible(bool) override {}
    void setStatusVisible(bool) override {}
    void setStartAndMainVisible(bool) override {}
    void setViewButtonsVisible(bool) override {}
    void setWaitCursor(bool) override {}
    void hideWindow() override {}
};

// A Program with stand-alone platform parts, set up from the settings file. The parts are declared
// ahead of program because its constructor receives them: members are built in order of
// declaration and destroyed in reverse, so they exist before it and outlast it.
struct ToolProgram {
    explicit ToolProgram(const DeviceBinding& binding)
        : program(Platform{port, clock, dialogs, editor, binding}) {
        program.files.MonthNames = standardMonthNames();
        // The handler holds this object's address, so a ToolProgram must stay where it was built.
        program.reportFailure = [this](const Failure& f) {
            const std::string& detail = program.messages.MessageDetail;
            std::fprintf(stderr, "error %d: %s%s%s\n", f.number(), f.description().c_str(),
                         detail.empty() ? "" : ": ", detail.c_str());
            // Cleared after printing, or the next failure would be shown with this one's detail.
            // The files are closed as well, so a failed step leaves none open in openFiles.
            program.messages.MessageDetail.clear();
            program.openFiles.closeAll();
        };
        // The calibration and port of the settings file, when there is one.
        try {
            TextInput in(program.openFiles, SettingsFileName);
            readSettings(program, in);
        } catch (const Failure&) {
            // No settings file, or one that ends early: what was read, the rest as defaults.
        }
        program.openFiles.closeAll();
        program.station.TempShift = 0;
        // The port number follows from the base address just read; a base that is neither of the
        // two leaves the number as it was.
        if (program.link.PortBase == Com1Base)
            program.link.ComPortNumber = 1;
        else if (program.link.PortBase == Com2Base)
            program.link.ComPortNumber = 2;
    }

    NoPort port;
    RealClock clock;
    StderrDialogs dialogs;
    DesktopEditor editor;
    Program program;
};

// Only the part after the last slash is renamed, so the folder stays: "logs/NimbrelLD x.txt" gives
// "logs/NimbrelLP R x.txt".
std::string revisedBeside(const std::string& dPath) {
    auto slash = dPath.rfind('/');
    if (slash == std::string::npos) return revisedPFileName(dPath);
    return dPath.substr(0, slash + 1) + revisedPFileName(dPath.substr(slash + 1));
}

// QSerialPort wants an application object for its notifiers.
std::unique_ptr<QCoreApplication> ensureApplication() {
    // Null means that an application already exists and belongs to someone else; otherwise the
    // caller owns the new one and must keep it while the serial control is in use. The arguments
    // are static because QCoreApplication keeps referring to argc and argv after its constructor
    // returns.
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "nimbrel-tools";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace

// Returns 0 on success or help, 1 when the compilation fails and 2 for wrong arguments.
int runCompileTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(CompileUsage, stdout);
        return 0;
    }
    // A first argument that starts with a dash is taken for an unknown option, not a file name.
    // The check comes before ToolProgram, so a usage error reads no settings.
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-') {
        std::fputs(CompileUsage, stderr);
        return 2;
    }
    ToolProgram tool(binding);
    Program& p = tool.program;
    p.files.ViewPath = args[0];
    p.files.PFileName = args.size() == 2 ? args[1] : revisedBeside(args[0]);
    p.files.FileGraphMode = 0;
    SilentProgress progress;
    CompileContext c{p.station, p.calibration,   p.files, p.openFiles,
                     progress,  p.reportFailure, {},      &p.messages};
    if (!CompileIt(c)) return 1;
    std::printf("%s\n", p.files.PFileName.c_str());
    return 0;
}

int runDownloadTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(DownloadUsage, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    int port = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        // The number is consumed together with its option by the ++i below. "--port 3" or a
        // "--port" at the end fails this test and is refused as unknown; when the option is
        // repeated, the last one counts.
        if (args[i] == "--port" && i + 1 < args.size() &&
            (args[i + 1] == "1" || args[i + 1] == "2")) {
            port = args[++i] == "1" ? 1 : 2;
        } else {
            std::fprintf(stderr, "download: unknown option %s\n%s", args[i].c_str(), DownloadUsage);
            return 2;
        }
    }
    auto app = ensureApplication();
    ToolProgram tool(binding);
    Program& p = tool.program;
    // Must follow the construction of ToolProgram, which loads the port of the settings file; 0
    // means no option was given and keeps that port.
    if (port) {
        p.link.ComPortNumber = port;
        p.link.setPortBase(port == 1 ? Com1Base : Com2Base);
    }
    std::unique_ptr<SerialControl> serial = makeBoundSerialControl(binding);
    QuietDownloadWindow window;
    DownloadContext c{p.station,  p.calibration, p.files, p.openFiles, p.messages,     p.link,
                      tool.clock, tool.dialogs,  *serial, window,      p.reportFailure};
    DownloadResult r = runDownload(c);
    // Destroys the serial control while the window, the program and the application still exist;
    // left to the end of the function, it would go after the window, which is declared later.
    serial.reset();
    if (!r.ok()) return 1;
    std::printf("%s\n%s\n", p.files.DFileName.c_str(), p.files.PFileName.c_str());
    return 0;
}

}  // namespace nimbrel
