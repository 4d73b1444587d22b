#pragma once
// The sample-rate list List1: what a click does, and Reload Timings.
#include <string>
#include <vector>

namespace nimbrel {

// The sample-rate list and the rate captions.
struct TimingState {
    std::vector<std::string> List1;  // the entries of the list box, in order
    int TimingCount = 12;            // index of the last entry
    int selected = -1;               // selection index, -1 for none
    int SavingSettings = 0;
    std::string SampleText = "Rate = 0 secs (free run)";  // main window caption
    std::string GraphSampleText = "Sample rate";          // the graph window's rate text
};

struct Program;

enum class ListClick {
    Nothing,       // while the settings file is written, or no rate entry to go to
    EditSettings,  // entry 0: open the settings file in the editor (EditIn)
    SelectEntry4,  // entries 1 to 3: select entry 4 instead (its click then applies it)
    Apply,         // entry 4 or later: its rate was applied
};

// The click of List1 on entry `index`.
ListClick List1Click(Program& p, int index);

// Reload Timings: refills the list from the settings file's list part. When the file cannot
// be read, holds no line beginning with "'", or holds fewer than five lines after the comments
// (the top line, three heading lines, one timing), the list keeps its entries and `problem`
// says why; returns false then.
bool ReloadTimings(Program& p, std::string& problem);

}  // namespace nimbrel
