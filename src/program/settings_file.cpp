#include "program/settings_file.h"

#include "browser/browser_logic.h"
#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/program.h"
#include "station/numbers.h"

#include <array>
#include <cmath>
#include <limits>

namespace nimbrel {

namespace {

constexpr std::array<const char*, 6> CommentLines = {
    "'",
    "' any value below not stated as in 'secs' is taken to be in minutes",
    "' and is multiplied by 60. Only change lines after the asterisk.",
    "' After you have exited the Notepad screen, click Reload Settings",
    "' to reload the timing changes to the drop-down list.",
    "'",
};

constexpr int CalibrationRows = 6;
constexpr int ScratchSlots = 5;

// The lines of the Retry/Cancel box of a failed write; "" stands for an empty line.
constexpr std::array<const char*, 10> SaveFailureLines = {
    "A seemingly non-recoverable error has occurred during",
    "the Save Settings routine, resulting in the PC issuing",
    "the error number stated below.",
    "",
    "Click Retry to try again or Cancel to abort the program.",
    "",
    "If the problem persists, make a note of the number and",
    "advise the Nimbrel project through its issue tracker.",
    "",
    " Error number ",
};

std::string saveFailureText(int number);

// Lines joined by CR LF; an empty line between two lines gives CR CR LF. A last paragraph
// names the file whose operation failed.
std::string saveFailureText(const Failure& f) {
    std::string text = saveFailureText(f.number());
    if (!f.hint().empty())
        text += "\r\r\n" + f.hint();
    else if (!f.path().empty())
        text += "\r\r\n" + f.path() + ": " + f.description();
    return text;
}

std::string saveFailureText(int number) {
    std::string text;
    for (size_t i = 0; i < SaveFailureLines.size(); ++i) {
        std::string_view line = SaveFailureLines[i];
        if (line.empty()) {
            text += "\r";
            continue;
        }
        if (i > 0) text += "\r\n";
        text += line;
    }
    return text + std::to_string(number);
}

// A whole number as the settings file writes it: the sign position (a blank for a value not
// below zero), the digits and one blank after them.
std::string signedNumberText(long n) {
    return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n) + " ";
}

bool endsWithSecs(const std::string& text) {
    return text.size() >= 4 && text.compare(text.size() - 4, 4, "secs") == 0;
}

// A number read from the file into a whole-number setting: rounded, ties to even; a value
// outside the range of the setting is an overflow.
long wholeNumber(const std::string& line, long lowest, long highest) {
    double v = roundEven(readNumber(line));
    if (!std::isfinite(v) || v < static_cast<double>(lowest) || v > static_cast<double>(highest))
        throw Failure(ErrOverflow);
    return static_cast<long>(v);
}

// The port line. Its hexadecimal form is that of a 32-bit number, so a negative PortBase, which
// the writer puts down in two's complement, reads back as itself.
int portNumber(const std::string& line) {
    double v = readNumber(line);
    const size_t at = line.find_first_not_of(" \t\r\n");
    const bool hex = at != std::string::npos && at + 1 < line.size() && line[at] == '&' &&
                     (line[at + 1] == 'h' || line[at + 1] == 'H');
    if (hex && v >= 2147483648.0 && v < 4294967296.0) v -= 4294967296.0;
    v = roundEven(v);
    if (!std::isfinite(v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        throw Failure(ErrOverflow);
    return static_cast<int>(v);
}

// True when the settings file holds exactly `text`.
bool fileHolds(FileTable& files, const std::string& text) {
    try {
        return readWholeFile(files, SettingsFileName) == text;
    } catch (const Failure&) {
        return false;
    }
}

void writeSettings(Program& p) {
    std::string text = settingsFileText(p);
    // Start-up leaves a file that already says the same alone, so that a program folder that
    // cannot be written still starts.
    if (p.startingUp && fileHolds(p.openFiles, text)) return;
    // A settings file kept elsewhere and linked here is replaced where it lives; the link stays.
    TextOutput out(p.openFiles, SettingsFileName, TextOutput::Mode::AtomicThroughLink);
    // The list walk: every entry is selected in turn while it is written. SavingSettings keeps
    // the list's click from applying a rate meanwhile.
    TimingState& t = p.timings;
    const int last = std::min(t.TimingCount, static_cast<int>(t.List1.size()) - 1);
    for (int i = 0; i <= last; ++i)
        t.selected = i;
    out.write(text);
    out.commit();
}

}  // namespace

const std::vector<std::string>& defaultTimingList() {
    static const std::vector<std::string> entries = {
        "Select timing interval",
        "for Graph and Disk",
        "sampling rate",
        "*",
        "0  secs (free run)",
        "5  secs",
        "10 secs",
        "30 secs",
        "1  min",
        "5  mins",
        "10 mins",
        "30 mins",
        "60 mins",
    };
    return entries;
}

// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string settingsFileText(const Program& p) {
    const Calibration& c = p.calibration;
    const BrowserState& b = p.browser;
    const TimingState& t = p.timings;
    std::string text;
    auto line = [&text](const std::string& s) {
        text += s;
        text += "\r\n";
    };
    for (size_t i = 0; i < CalibrationRows; ++i)
        line(c.Max[i] + '\t' + c.Min[i] + '\t' + c.Comp[i] + '\t' + c.TempComp[i] + '\t' +
             c.Rainbow);
    line(c.Comp[6]);
    line(c.Comp[7]);
    line(c.TempRef);
    line("&h" + hexText(p.link.PortBase));
    // One path a line: a path with a line break (which the browser refuses) is never written,
    // so it cannot shift the lines after it.
    auto pathLine = [&line](const std::string& path) { line(holdsLineBreak(path) ? "" : path); };
    pathLine(b.CurrentDirPath);
    pathLine(b.ComboText);
    pathLine(b.HistoryPath[0]);
    pathLine(b.HistoryName[0]);
    pathLine(b.HistoryPath[1]);
    pathLine(b.HistoryName[1]);
    line(signedNumberText(b.HistoryIndex));
    std::string rate = t.SampleText;
    if (rate.size() >= 5) {
        std::string head = rate.substr(0, 5);
        for (char& ch : head)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (head == "RATE ") rate.erase(0, 5);
    }
    line(rate);
    for (const char* comment : CommentLines)
        line(comment);
    const int last = std::min(t.TimingCount, static_cast<int>(t.List1.size()) - 1);
    for (int i = 0; i <= last; ++i)
        line(t.List1[static_cast<size_t>(i)]);
    return text;
}
#pragma GCC diagnostic pop

bool SaveSettings(Program& p) {
    TimingState& t = p.timings;
    t.SavingSettings = 1;
    const int remembered = t.selected;
    bool saved = false;
    for (;;) {
        try {
            p.openFiles.closeAll();
            writeSettings(p);
            saved = true;
            break;
        } catch (const Failure& f) {
            p.openFiles.closeAll();  // drops a half-written temporary file
            Dialogs& dialogs = p.platform.dialogs;
            p.messages.MessageText = saveFailureText(f);
            dialogs.beep();
            Answer a = dialogs.message(p.messages.MessageText, Buttons::RetryCancel, Icon::Critical,
                                       AppTitle, Answer::Retry);
            if (a != Answer::Retry) break;
        }
    }
    t.selected = remembered;
    t.SavingSettings = 0;
    if (!saved && p.endProgram) p.endProgram();
    return saved;
}

void applyRate(Program& p, const std::string& entry) {
    double rate = readNumber(entry);
    if (!endsWithSecs(entry)) rate *= 60;
    p.recorder.setDiskRate(rate);
    p.timings.SampleText = "Rate " + entry;
    p.timings.GraphSampleText = "Disk sample rate = " + entry;
}

void readSettings(Program& p, TextInput& in) {
    Calibration& c = p.calibration;
    // The scratch row keeps its slots from one line to the next: a short line leaves the later
    // slots holding the previous line's fields.
    std::array<std::string, ScratchSlots> scratch{};
    for (size_t i = 0; i < CalibrationRows; ++i) {
        std::string fields = in.nextLine() + '\t';
        size_t slot = 0, start = 0;
        for (size_t tab = fields.find('\t'); tab != std::string::npos;
             tab = fields.find('\t', start)) {
            if (slot >= ScratchSlots) throw Failure(ErrIndexOutOfRange);
            scratch[slot++] = fields.substr(start, tab - start);
            start = tab + 1;
        }
        c.Max[i] = scratch[0];
        c.Min[i] = scratch[1];
        c.Comp[i] = scratch[2];
        c.TempComp[i] = scratch[3];
    }
    c.Rainbow = scratch[4];
    c.Comp[6] = in.nextLine();
    c.Comp[7] = in.nextLine();
    c.TempRef = in.nextLine();
    p.link.PortBase = portNumber(in.nextLine());
    BrowserState& b = p.browser;
    b.CurrentDirPath = in.nextLine();
    b.ComboText = in.nextLine();
    b.StartFolder = b.ComboText;
    b.HistoryPath[0] = in.nextLine();
    b.HistoryName[0] = in.nextLine();
    b.HistoryPath[1] = in.nextLine();
    b.HistoryName[1] = in.nextLine();
    // The slot in use is taken as written; a number outside the three slots fails where the
    // slot is first used (start-up's last step), after the rest of the file has been read.
    b.HistoryIndex = static_cast<int>(wholeNumber(in.nextLine(), std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
    applyRate(p, in.nextLine());

    TimingState& t = p.timings;
    t.List1.clear();
    t.selected = -1;
    std::string line;
    while (in.readLine(line))
        if (line.empty() || line[0] != '\'') t.List1.push_back(line);
    t.TimingCount = static_cast<int>(t.List1.size()) - 1;
}

}  // namespace nimbrel
