#pragma once
// "NimbrelSettings.txt": the calibration table, the port, the browser's folders and history
// slots, the sample rate and the sample-rate list. One writer (SaveSettings), which rewrites the
// whole file; the start-up read and the list re-read of Reload Timings.
#include <string>
#include <vector>

namespace nimbrel {

struct Program;
class TextInput;

inline constexpr const char* SettingsFileName = "NimbrelSettings.txt";

// The thirteen default entries of the sample-rate list.
const std::vector<std::string>& defaultTimingList();

// The whole file as SaveSettings writes it from the current state (CR LF line ends).
std::string settingsFileText(const Program& p);

// Writes the whole file from the current state, replacing the old one atomically. On a failure:
// beep and the Retry/Cancel box; Retry runs the step again, Cancel ends the program
// (Program's exit hook). Returns false only when the user cancelled.
bool SaveSettings(Program& p);

// Reads lines 1 to 18 and the list part as start-up does, from an open file. Failure 62 when
// the file ends before line 18; Failure 9 when a calibration line has more than five fields;
// Failure 6 when the port or the history slot is beyond a whole number. The history slot is
// taken as written, even outside the three slots (start-up reports that when it uses it).
void readSettings(Program& p, TextInput& in);

// The rate of a list entry or of line 18: its leading number, times 60 unless the text ends
// in "secs". Also sets the two rate captions.
void applyRate(Program& p, const std::string& entry);

}  // namespace nimbrel
