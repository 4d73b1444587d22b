// libFuzzer target: the settings file reader on any bytes. It reads them or reports a Failure;
// it never crashes, hangs or throws anything else, and what it read is written back in a form
// that reads the same again.
#include "fuzz_support.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "support/fake_clock.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

namespace {

struct Run {
    fuzz::QuietPort port;
    fuzz::QuietDialogs dialogs;
    fuzz::NoEditor editor;
    FakeClock clock;
    Program p{Platform{port, clock, dialogs, editor, {}}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratchFolder("fuzz-settings") + "/settings.txt";
    fuzz::writeBytes(path, fuzz::asText(data, size));
    // Two programs kept from run to run (each holds a graph table that is costly to make);
    // a successful read sets every value compared below.
    static Run first, second;
    try {
        TextInput in(first.p.openFiles, path);
        readSettings(first.p, in);
    } catch (const Failure&) {
        first.p.openFiles.closeAll();
        return 0;
    }
    first.p.openFiles.closeAll();
    const TimingState& t = first.p.timings;
    if (t.TimingCount != static_cast<int>(t.List1.size()) - 1) std::abort();

    // What was read and written again reads back line for line: no value shifts another.
    const std::string text = settingsFileText(first.p);
    fuzz::writeBytes(path, text);
    try {
        TextInput in(second.p.openFiles, path);
        readSettings(second.p, in);
    } catch (const Failure&) {
        std::abort();
    }
    second.p.openFiles.closeAll();
    const Program& a = first.p;
    const Program& b = second.p;
    // A path with a line break in it is never written (it reads back empty).
    auto written = [](const std::string& path) {
        return path.find_first_of("\r\n") == std::string::npos ? path : std::string();
    };
    for (size_t i = 0; i < 2; ++i)
        if (written(a.browser.HistoryPath[i]) != b.browser.HistoryPath[i] ||
            written(a.browser.HistoryName[i]) != b.browser.HistoryName[i])
            std::abort();
    if (a.calibration.TempRef != b.calibration.TempRef || a.link.PortBase != b.link.PortBase ||
        written(a.browser.CurrentDirPath) != b.browser.CurrentDirPath ||
        written(a.browser.ComboText) != b.browser.ComboText ||
        a.browser.HistoryIndex != b.browser.HistoryIndex ||
        a.recorder.state().DiskRate != b.recorder.state().DiskRate || settingsFileText(b) != text)
        std::abort();
    return 0;
}
