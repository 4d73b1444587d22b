#pragma once
// The names and fixed texts of the D and P data files: the 16-character file stamp, the five
// kinds of file name and the header lines. One definition, used by every writer and reader.
#include "platform/clock.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace nimbrel {

// The file names of the current recording or download, and the editor's path.
struct FileNames {
    std::string FileStamp;
    std::string DFileName;
    std::string PFileName;
    std::string ViewPath;     // the file for the editor, and the input of the compilation
    std::string ViewCommand;  // the editor command
    int FileGraphMode = 0;    // 1 while the graph shows a loaded file and during a revise run
    std::array<std::string, 13> MonthNames{};  // slots 1 to 12 from start-up; slot 0 empty
};

// The three-letter month names in slots 1 to 12, as start-up fills MonthNames.
const std::array<std::string, 13>& standardMonthNames();

// "03Jul05 14-30-59": two-digit year, month name, two-digit day, a space, hh-mm-ss. A month
// slot left empty in `monthNames` takes the standard name.
std::string fileStampOf(const LocalTime& t, const std::array<std::string, 13>& monthNames);
// Reads the clock once and returns the stamp of that moment.
std::string MakeFileStamp(const Clock& clock, const std::array<std::string, 13>& monthNames);
// A stamp whose file names are all free: while `taken` says a name made from the stamp is in
// use, the clock is let run to the next second's stamp, so no file the program makes replaces
// one it made earlier. Failure 58 (file already exists) when a minute's stamps are all taken.
std::string FreshFileStamp(const Clock& clock, const std::array<std::string, 13>& monthNames,
                           const std::function<bool(const std::string& stamp)>& taken);
// Whether a plain file (one the program may have made) stands under `name`; a link or a folder
// there is no name to wait past but a failure of the file's writer.
bool plainFileAt(const std::string& name);

std::string liveDFileName(const std::string& stamp);      // "NimbrelLD " + stamp + ".txt"
std::string livePFileName(const std::string& stamp);      // "NimbrelLP " + stamp + ".txt"
std::string downloadDFileName(const std::string& stamp);  // "NimbrelED " + stamp + ".txt"
std::string downloadPFileName(const std::string& stamp);  // "NimbrelEP " + stamp + ".txt"
// The revised P name of a D file name (no folder): its first 8 characters, "P R", then the
// name from its 10th character on ("NimbrelLD 03Jul05 ..." gives "NimbrelLP R 03Jul05 ...").
std::string revisedPFileName(std::string_view dName);

inline constexpr const char* PColumnHeader =
    "Count\tHumid\tSoil\tLight\tWater\tTemp\tmB\tKPH\tAngle\tMPH\tChill\tRain";
inline constexpr const char* DownloadDColumnHeader =
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom";
inline constexpr const char* LiveDColumnHeader =
    "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime";
inline constexpr const char* LiveStartedPrefix = "Recording started at ";
inline constexpr const char* LiveEndedPrefix = "Recording ended at ";
inline constexpr const char* LiveRecordingLine = "Live recording";
inline constexpr const char* ChipsInstalledPrefix = "EEPROM chips installed = ";
inline constexpr const char* PicSampleRatePrefix = "PIC Sample Rate = ";

// Line 2 of a download D file: "PIC Sample Rate = " + (c9 + 1) + " minute" / " minutes".
std::string picSampleRateLine(int c9);

}  // namespace nimbrel
