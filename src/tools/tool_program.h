#pragma once
// What the commands of nimbrel-tools share: a program object without windows, whose message
// boxes and failures go to standard error.
#include "logdata/download.h"
#include "platform/clock.h"
#include "platform/device_binding.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/port_io.h"
#include "program/program.h"
#include "program/settings_file.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// The tools drive no live link.
class NoPort : public PortIo {
  public:
    void Out32(int, int) override {}
    int Inp32(int) override { return 0; }
};

// Message boxes go to standard error, one line per line of the box.
class StderrDialogs : public Dialogs {
  public:
    void beep() override {}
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

// Failures go to standard error with the message window's detail.
struct ToolProgram : FailureReporter {
    // Reads the calibration and port of the settings file when there is one. `livePort` is the
    // bound port for the commands that poll the unit; the others drive no live link.
    explicit ToolProgram(const DeviceBinding& binding,
                         const std::string& settingsPath = SettingsFileName,
                         PortIo* livePort = nullptr);

    NoPort port;
    RealClock clock;
    StderrDialogs dialogs;
    DesktopEditor editor;
    Program program;
    bool settingsRead = false;  // the settings file was read to its end

    void reportFailure(const Failure& failure) override;
    // The settings file is there but cannot be read: the tool says so and exits with 1.
    std::optional<Failure> settingsFailure;
    // Prints the settings failure as `command`'s line; true when there was one.
    bool settingsUnreadable(const char* command) const;
};

// Takes `--device PATH` out of `args`: the device then stands for both COM numbers, so it is
// polled whichever port the settings file selects. Returns an error text for a misuse.
std::optional<std::string> takeDeviceOption(std::vector<std::string>& args, DeviceBinding& binding);
extern const char* const DeviceOptionHelp;

// The one line a failure of the tools says: what is wrong, with the full path of the file.
std::string failureLine(const Failure& f);
// `name` from the current folder, when relative.
std::string fullPathOf(const std::string& name);

// The P file name of a revised compilation, in the D file's folder.
std::string revisedBeside(const std::string& dPath);

// An application object for the Qt parts the commands use; none when one exists already.
std::unique_ptr<QCoreApplication> ensureApplication();

}  // namespace nimbrel
