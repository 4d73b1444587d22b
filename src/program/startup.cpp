#include "program/startup.h"

#include "browser/browser_logic.h"
#include "browser/history_file.h"
#include "logdata/data_files.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/gauge_layout.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "station/numbers.h"
#include "station/unit_link.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace nimbrel {

namespace {

constexpr int InfixOptionLP = 1;

bool isFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// The folder the directory window opens in: the one remembered, or the program folder (the
// process's working folder) when none is (a first start leaves only the default drive root,
// with no history box text) or the remembered one is gone.
std::string openingFolder(const BrowserState& b) {
    const bool remembered = !b.CurrentDirPath.empty() &&
                            !(b.CurrentDirPath == DefaultDriveRoot && b.StartFolder.empty());
    if (remembered && isFolder(b.CurrentDirPath)) return b.CurrentDirPath;
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    return ec ? b.CurrentDirPath : here;
}

class Startup {
  public:
    Startup(Program& p, StartupWindows& w) : p_(p), w_(w) {}

// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    StartupResult run() {
        setDefaults();
        if (!readSettingsFile()) return result_;
        step(DetailOcxPort, [this] { selectPort(); });
        step(DetailComboText, [this] {
            p_.browser.ComboText = p_.browser.StartFolder;
            w_.showComboText();
        });
        // A remembered folder that is gone is passed over: the folder list opens in the program
        // folder below.
        step(std::string(DetailDirPath) + p_.browser.StartFolder, [this] {
            const std::string& start = p_.browser.StartFolder;
            if (start.empty() || isFolder(start)) w_.setDirPath(start);
        });
        step(DetailValues, [this] { setValues(); });
        step(DetailDefaultDrive,
             [this] { p_.browser.CurrentDrive = driveRootOf(p_.browser.CurrentDirPath); });
        step(std::string(DetailDrive) + p_.browser.CurrentDrive,
             [this] { w_.setDrive(p_.browser.CurrentDrive); });
        step(std::string(DetailDirectory) + p_.browser.CurrentDirPath, [this] {
            w_.setDirPath(openingFolder(p_.browser));
            p_.browser.ComboCount = 0;
        });
        loadHistory();
        // After a stop, a history slot outside the three slots is replaced by the start-up
        // default, so that no later command indexes beyond them.
        BrowserState& b = p_.browser;
        if (quiet_ && !historySlotUsable()) {
            b.HistoryIndex = 1;
            b.HistoryDrive[1] = b.StartFolder;
        }
        p_.messages.MessageDetail.clear();
        return result_;
    }
#pragma GCC diagnostic pop

  private:
    // The values set before the file is read.
    void setDefaults() {
        TimingState& t = p_.timings;
        t.List1 = defaultTimingList();
        t.TimingCount = static_cast<int>(t.List1.size()) - 1;
        t.selected = -1;
        t.SavingSettings = 0;
        p_.link.PortBase = Com2Base;
        StationConstants& k = p_.station.constants;
        k.RadPerDegree = 3.141592653589 / 180;
        k.WindDivisor = WindRoseWidth / 2;
        p_.files.FileGraphMode = 0;
        BrowserState& b = p_.browser;
        b.HistoryIndex = 1;
        w_.selectInfixOption(InfixOptionLP);
        b.InfixFilter = "LP ";
        b.CurrentDirPath = DefaultDriveRoot;
        b.CurrentDrive = DefaultDriveRoot;
        b.StartFolder = DefaultDriveRoot;
    }

    // Opens and reads the settings file, with the settings recovery. Returns false when the program
    // was ended.
    bool readSettingsFile() {
        std::unique_ptr<TextInput> in;
        bool remade = false;
        for (;;) {
            try {
                if (!in) in = std::make_unique<TextInput>(p_.openFiles, SettingsFileName);
                readSettings(p_, *in);
                in->close();
                break;
            } catch (const Failure& f) {
                const bool repairable =
                    f.number() == ErrFileNotFound || f.number() == ErrPastEndOfFile;
                if (remade || !repairable) {
                    p_.messages.MessageDetail = DetailSettingsRemake;
                    stop(f);
                    break;
                }
                remade = true;
                p_.timings.List1 = defaultTimingList();
                p_.timings.TimingCount = static_cast<int>(p_.timings.List1.size()) - 1;
                if (!SaveSettings(p_)) {
                    result_.ended = true;
                    return false;
                }
                // A missing file is opened again; a file that ended early was closed by the
                // writer, so the read is tried again on the closed file and fails.
            }
        }
        p_.openFiles.closeAll();
        w_.showSettings();
        return true;
    }

    // The download window shows the port the settings chose.
    void selectPort() {
        // A port line that names neither port falls back to the default port, COM 2, so that
        // the live link, the download and the option shown agree.
        p_.link.setPortBase(p_.link.PortBase == Com1Base ? Com1Base : Com2Base);
        if (p_.link.PortBase == Com1Base) {
            w_.selectOcxPort(0, false);
        } else if (p_.link.PortBase == Com2Base) {
            // The option's click stores the port and writes the settings file; after a stop
            // nothing is written.
            w_.selectOcxPort(1, !quiet_);
        }
    }

    // The graph and gauge values, then the layout. The values come first, so that a window that
    // cannot take the layout leaves no value unset.
    void setValues() {
        p_.link.setPortBase(p_.link.PortBase);
        p_.graphState.GraphLeft = 20;
        p_.graph.GraphCount = 0;
        p_.graphState.GraphColour = DefaultGraphColour;
        p_.station.constants.WindScale = 2.988 / 2;
        p_.files.MonthNames = standardMonthNames();
        p_.recorder.restartInterval();
        w_.applyGaugeLayout(gaugeLayout());
    }

    // Reads the folder history and shows it, with the history recovery.
    void loadHistory() {
        BrowserState& b = p_.browser;
        if (!quiet_) p_.messages.MessageDetail = DetailHistory;
        bool recovered = false;
        for (;;) {
            try {
                TextInput in(p_.openFiles, HistoryFileName);
                readHistory(b, in);
                w_.showComboList();
                if (!quiet_) p_.messages.MessageDetail = DetailComboEnd;
                b.ComboText = b.StartFolder;
                w_.showComboText();
                setHistoryDrive();
                in.close();
                return;
            } catch (const Failure& f) {
                // Only a file that is not there is made anew: one that exists but cannot be
                // read keeps its paths.
                if (quiet_ || recovered || f.number() != ErrFileNotFound) {
                    if (!quiet_) stop(f);
                    return;
                }
                recovered = true;
                p_.messages.MessageDetail = DetailHistoryError;
                p_.openFiles.closeAll();
                try {
                    recreateHistoryFile(p_.openFiles);
                    p_.messages.MessageDetail = DetailHistoryCombo;
                    b.ComboText = b.StartFolder;
                    w_.showComboText();
                    setHistoryDrive();
                } catch (const Failure& again) {
                    stop(again);
                    return;
                }
            }
        }
    }

    bool historySlotUsable() const {
        const BrowserState& b = p_.browser;
        return b.HistoryIndex >= 0 && b.HistoryIndex < static_cast<int>(b.HistoryDrive.size());
    }

    // HistoryDrive slot HistoryIndex takes StartFolder; a slot outside the three is a
    // subscript failure (9).
    void setHistoryDrive() {
        if (!historySlotUsable()) throw Failure(ErrIndexOutOfRange);
        BrowserState& b = p_.browser;
        b.HistoryDrive[static_cast<size_t>(b.HistoryIndex)] = b.StartFolder;
    }

    // Runs one step under its MessageDetail; a failure stops start-up through the message
    // window, after which the later steps run quietly.
    template <typename Action> void step(const std::string& detail, Action action) {
        if (!quiet_) p_.messages.MessageDetail = detail;
        try {
            action();
        } catch (const Failure& f) {
            if (!quiet_) stop(f);
        }
        if (quiet_) p_.messages.MessageDetail.clear();
    }

    void stop(const Failure& f) {
        w_.hideMainWindow();
        w_.showMessageWindow(f);
        p_.openFiles.closeAll();
        p_.messages.MessageDetail.clear();
        quiet_ = true;
        result_.completed = false;
    }

    Program& p_;
    StartupWindows& w_;
    StartupResult result_;
    bool quiet_ = false;
};

}  // namespace

StartupResult Form_Load(Program& p, StartupWindows& w) {
    struct StartingUp {
        bool& flag;
        ~StartingUp() { flag = false; }
    } during{p.startingUp = true};
    return Startup(p, w).run();
}

}  // namespace nimbrel
