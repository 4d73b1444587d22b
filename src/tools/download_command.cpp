// nimbrel-tools download: the EEPROM download of the download window, without a window.
#include "logdata/download.h"
#include "platform/serial_control.h"
#include "tools/tool_program.h"
#include "tools/tools.h"
#include "unitsim/sim_serial_control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace nimbrel {

namespace {

const char* const DownloadUsage =
    "usage: nimbrel-tools download [--port 1|2] [--device PATH] [device binding options]\n"
    "\n"
    "Downloads the unit's EEPROM log as the download window does, leaving store.txt,\n"
    "store1.txt, store2.txt and the NimbrelED and NimbrelEP files in the program folder, and\n"
    "prints the full paths of the ED and EP files. On a terminal, standard error shows the\n"
    "progress (the chip and block being read, then each step after the transfer). --port\n"
    "chooses COM1 or COM2 (default: the port of NimbrelSettings.txt, COM2 when there is none).\n"
    "Each failure prints its message on standard error and exits with status 1 (store.txt\n"
    "then keeps the blocks received before the failure); a bad option exits with 2.\n";

// The download window's progress as one line on a terminal, rewritten in place: the chip and
// block being read, then the steps after the transfer.
class TerminalProgress : public QuietDownloadWindow {
  public:
    explicit TerminalProgress(std::FILE* out) : out_(out) {}
    ~TerminalProgress() override { finishLine(); }
    void finishLine() {
        if (shown_) std::fputs("\n", out_);
        shown_ = false;
    }
    void setLabel2(const std::string& text) override {
        // "EEPROM chips detected = N"
        if (text.rfind(ChipsDetectedPrefix, 0) == 0)
            chips_ = std::atoi(text.c_str() + std::strlen(ChipsDetectedPrefix));
    }
    void setLabel3(const std::string& text) override { chip_ = std::atoi(text.c_str()); }
    void setStatusCaption(const std::string& text) override {
        if (text.rfind(InputtingCaptionPrefix, 0) == 0) {
            transferring_ = true;
            return;
        }
        if (text.rfind(WaitingCaptionPrefix, 0) == 0) return show(text);
        transferring_ = false;
        show(text);
    }
    void setProgressValue(std::uint64_t value) override {
        if (!transferring_ || chips_ <= 0) return;
        const int block = static_cast<int>(value == 0 && chip_ > 1 ? BlocksPerChip : value);
        const int shownChip = value == 0 && chip_ > 1 ? chip_ - 1 : chip_;
        if (block == lastBlock_) return;
        lastBlock_ = block;
        show("chip " + std::to_string(std::min(shownChip, chips_)) + " of " +
             std::to_string(chips_) + ", block " + std::to_string(block) + " of " +
             std::to_string(BlocksPerChip));
    }

  private:
    void show(const std::string& text) {
        std::fprintf(out_, "\r\033[K%s", text.c_str());
        std::fflush(out_);
        shown_ = true;
    }
    std::FILE* out_;
    int chips_ = 0, chip_ = 1, lastBlock_ = -1;
    bool transferring_ = false, shown_ = false;
};

std::string fullPath(const std::string& name) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

}  // namespace

int runDownloadTool(const std::vector<std::string>& arguments, const DeviceBinding& bound) {
    if (bound.help) {
        std::fputs(DownloadUsage, stdout);
        std::fputs(DeviceOptionHelp, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    DeviceBinding binding = bound;
    std::vector<std::string> args = arguments;
    if (auto error = takeDeviceOption(args, binding)) {
        std::fprintf(stderr, "download: %s\n", error->c_str());
        return 2;
    }
    int port = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size() || (args[i + 1] != "1" && args[i + 1] != "2")) {
                std::fprintf(stderr, "download: --port needs 1 or 2%s%s\n",
                             i + 1 < args.size() ? ", not " : "",
                             i + 1 < args.size() ? args[i + 1].c_str() : "");
                return 2;
            }
            port = args[++i] == "1" ? 1 : 2;
        } else {
            std::fprintf(stderr, "download: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    auto app = ensureApplication();
    ToolProgram tool(binding);
    if (tool.settingsUnreadable("download")) return 1;
    Program& p = tool.program;
    if (port) {
        p.link.choosePort(port);
    }
    std::unique_ptr<SerialControl> serial = makeBoundSerialControl(binding);
    QuietDownloadWindow quiet;
    TerminalProgress progress(stderr);
    DownloadWindow& window = ::isatty(2) ? static_cast<DownloadWindow&>(progress) : quiet;
    DownloadContext c{.station = p.station,
                      .calibration = p.calibration,
                      .files = p.files,
                      .openFiles = p.openFiles,
                      .messages = p.messages,
                      .link = p.link,
                      .clock = tool.clock,
                      .dialogs = tool.dialogs,
                      .serial = *serial,
                      .window = window,
                      .reportFailure = p.failureRoute()};
    DownloadResult r = runDownload(c);
    serial.reset();
    progress.finishLine();  // the paths and the failures start on a line of their own
    if (!r.ok()) return 1;
    std::printf("%s\n%s\n", fullPath(p.files.DFileName).c_str(),
                fullPath(p.files.PFileName).c_str());
    return 0;
}
}  // namespace nimbrel
