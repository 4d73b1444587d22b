#pragma once
// Loading a processed (P) data file into the graph table (InputSamples without its window
// steps): the header lines, the provisional and final sample texts, the tab-separated fields of
// each sample line with their adjustments, the 10000-sample limit and the failures.
#include "graph/graph_state.h"
#include "platform/failure.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

class FileTable;

inline constexpr int MaxFileSamples = 10000;  // rows 1 to 10000
inline constexpr int MaxSampleTabs = 12;      // the count and eleven values, each tab-ended
inline constexpr const char* LoadingNotice = "Loading file data - please wait";
inline constexpr const char* SampleLimitWarning =
    "You have reached the maximum number of 10000 samples that can be input\r\r\n"
    "The graph will just display these";
inline constexpr const char* UnknownPicSamples = "PIC Samples - not yet known";

enum class LoadEnd {
    Complete,  // the end of the file was reached: ShowFileGraph follows
    Limit,     // a line did not fit (table full or too many fields): beep, warning, ShowFileGraph
    Failed,    // the message window reports `failure`; nothing is drawn
};

struct GraphLoadResult {
    LoadEnd end = LoadEnd::Complete;
    std::optional<Failure> failure;
    int stored = 0;  // samples stored
};

// The text Show Graph's loader puts into SampleText before the file is read.
std::string loadingRateText(int unitSampleRate);

// The value of a one-character text as a number: a digit reads its value, anything else 0.
int lastCharacterNumber(std::string_view line);

// Stores the fields of one sample line into `row` (the count and any text after the last tab
// are not stored; missing fields leave their columns as they were) and applies the load
// adjustments to the fields it stored. Failure 13 for a field that is empty or not a number,
// 6 for a number too large. Returns the number of tabs.
int storeSampleLine(std::string_view line, std::array<double, GraphColumns>& row);

// Reads the file at `path` (whose plain name is `name`) into the table: the header, the
// samples and the state parts of the load's end, with FileGraphMode already 1. `headerRead` runs
// once the provisional sample text is set. The file is closed before this returns.
GraphLoadResult readGraphFile(GraphWindowState& s, FileTable& files, const std::string& path,
                              const std::string& name,
                              const std::function<void()>& headerRead = {});

// A path that opens on a case-sensitive file system: the path itself when it exists, else the
// path whose components match it regardless of case (the browser keeps paths in upper case),
// else the path unchanged.
std::string openablePath(const std::string& path);

}  // namespace nimbrel
