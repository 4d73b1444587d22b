// libFuzzer target: the settings file reader on any bytes. It reads them or reports a Failure;
// it never crashes, hangs or throws anything else.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/port_io.h"
#include "shell/program.h"
#include "shell/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace nimbrel;

struct QuietPort : PortIo {
    void Out32(int, int) override {}
    int Inp32(int) override { return 0; }
};
struct QuietDialogs : Dialogs {
    void beep() override {}
    Answer message(const std::string&, Buttons, Icon, const std::string&, Answer) override {
        return Answer::Cancel;
    }
};
struct NoEditor : EditorLauncher {
    bool start(const std::string&, std::string&) override { return false; }
};

const std::string& inputPath() {
    static const std::string path =
        "/tmp/nimbrel-fuzz-settings-" + std::to_string(::getpid()) + ".txt";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(inputPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    FakeClock clock;
    QuietPort port;
    QuietDialogs dialogs;
    NoEditor editor;
    Program p(Platform{port, clock, dialogs, editor, {}});
    try {
        TextInput in(p.openFiles, inputPath());
        readSettings(p, in);
        if (p.timings.TimingCount != static_cast<int>(p.timings.List1.size()) - 1) std::abort();
        // What was read can be written again.
        (void)settingsFileText(p);
    } catch (const Failure&) {
    }
    p.openFiles.closeAll();
    std::remove(inputPath().c_str());
    return 0;
}
