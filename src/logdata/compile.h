#pragma once
// CompileIt: turns a D file into its P file. Lines 1 and 2 are copied, lines 3 and 4 dropped,
// and every data line's ten raw values go through ProcessData in file order (it carries
// TempShift from line to line) to become one P line. The lines are streamed; the P file is
// written under a temporary name and renamed at the end, so a compilation that fails leaves no
// partial file and an older P file of the same name whole.
#include "station/conversion.h"
#include "station/station_data.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nimbrel {

class Failure;
class FileTable;
struct FileNames;
struct MessageState;

// The download window's progress bar ProgressBar1, its status caption RecordingText and its
// closing buttons, as the compilation drives them.
class CompileProgress {
  public:
    virtual ~CompileProgress() = default;
    virtual void setProgressMaximum(std::uint64_t maximum) = 0;
    virtual void setProgressValue(std::uint64_t value) = 0;
    // Sets RecordingText and repaints it.
    virtual void setStatusCaption(const std::string& text) = 0;
    // Makes "View File D", "View File P" and "Main" visible.
    virtual void showViewButtons() = 0;
};

// For callers without a window.
class SilentProgress : public CompileProgress {
  public:
    void setProgressMaximum(std::uint64_t) override {}
    void setProgressValue(std::uint64_t) override {}
    void setStatusCaption(const std::string& text) override { caption = text; }
    void showViewButtons() override { viewButtonsShown = true; }
    std::string caption;
    bool viewButtonsShown = false;
};

struct CompileContext {
    StationData& station;
    const Calibration& calibration;
    FileNames& files;  // ViewPath in, PFileName in, DFileName out, FileGraphMode
    FileTable& openFiles;
    CompileProgress& progress;
    // The message window: shows the failure's description and number.
    std::function<void(const Failure&)> reportFailure;
    // The revised P file's name (no folder) for the closing caption of a revise run.
    std::string revisedName;
    // When given, MessageDetail names the file being opened while that step runs, so the
    // message window says which file failed.
    MessageState* messages = nullptr;
};

inline constexpr const char* FinishedCaptionPrefix = "Finished outputting numerical data to ";
inline constexpr const char* FinishedRevisedCaptionPrefix = "Finished outputting revised data to ";

// Compiles ViewPath into PFileName. Returns true when the P file is complete; on a failure the
// failure has been reported, FileGraphMode is back at 0 and no P file of this run exists.
bool CompileIt(const CompileContext& c);

// The eleven values of a P line after its count, in P column order (Humid, Soil, Light, Water,
// Temp, mB, KPH, Angle, MPH, Chill, Rain).
using PValues = std::array<double, 11>;

// The per-line work of the compilation, with its reused buffers.
class LineCompiler {
  public:
    // The calibration is read once: nothing can change it while a file is compiled.
    LineCompiler(StationData& station, const Calibration& calibration)
        : station_(station), calibration_(readCalibration(calibration)) {}

    // Converts one D line after the header into the P line in `out` (without its line end).
    // Returns false for a line that is skipped: an empty line, or one whose first character is
    // above "9" (the live file's trailer).
    bool compileLine(std::string_view line, std::string& out);

    // The conversion of one line's ten values (D column order) into its P values, through
    // ProcessData; the station keeps the state that carries to the next line. ChannelIn is left
    // holding the P values.
    PValues convert(const std::array<double, ChannelCount>& values);

    // The ten values of a data line in D column order; values a short line lacks read 0.
    // Returns the count text: the line up to and including its first TAB (the whole line and a
    // TAB when it has none).
    static std::string_view parseFields(std::string_view line,
                                        std::array<double, ChannelCount>& values);

  private:
    StationData& station_;
    CalibrationNumbers calibration_;
    std::array<double, ChannelCount> values_{};
};

// The conversion inputs of the temperature pair: the 12-bit reading and the three flag bits
// (one of 0, 32, ..., 224).
struct TemperaturePair {
    double reading;
    double flags;
};
TemperaturePair splitTemperaturePair(double temp);

// The P text forms, as the file forms of numbers.h produce them, with a fast path for whole
// numbers and tenths.
enum class PNumberForm { Common, PointZero, LeadingZero };
void appendPNumber(std::string& out, double x, PNumberForm form);

}  // namespace nimbrel
