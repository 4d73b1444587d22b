#pragma once
// Program-wide state shared by recording, download, compilation and the browser: the file
// names of the current recording or download, the editor's path, the message texts.
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class TextOutput;

struct FileNames {
    std::string FileStamp;
    std::string DFileName;
    std::string PFileName;
    std::string ViewPath;     // the file for the editor, and the input of the compilation
    std::string ViewCommand;  // the editor command
    int FileGraphMode = 0;    // 1 while the graph shows a loaded file and during a revise run
    std::array<std::string, 13> MonthNames{};  // slots 1 to 12 from start-up; slot 0 empty
};

struct RecordingState {
    int RecordingOn = 0;
    long RecordCount = 0;
    double DiskRate = 0;      // seconds between recorded lines, 0 = free run
    double NextDiskTime = 0;  // on the clock's elapsed seconds
};

struct MessageState {
    std::string MessageDetail;  // what the program was doing when a failure struck
    std::string MessageText;    // the hint or box text
};

// The sample-rate list and the rate captions.
struct TimingState {
    std::vector<std::string> List1;  // the entries of the list box, in order
    int TimingCount = 12;            // index of the last entry
    int selected = -1;               // selection index, -1 for none
    int SavingSettings = 0;
    std::string SampleText = "Rate = 0 secs (free run)";  // main window caption
    std::string GraphSampleText = "Sample rate";          // the graph window's rate text
};

}  // namespace nimbrel
