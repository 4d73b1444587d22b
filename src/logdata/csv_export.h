#pragma once
// D files as one CSV table (RFC 4180: comma, a header row, CR LF, UTF-8, "." as the point) with a
// local time and UTC offset on every sample. Every data line goes through the compilation's own
// line conversion (LineCompiler), so a row holds the values of the P file the same line gives,
// with the humidity as the main window shows it.
//
// Times: a live D line has the date of its file's first line and its own hh:mm:ss, the day
// moving on whenever a time is earlier than the one before. A download has no times: its newest
// record (the last line) was taken one sample interval before the download, whose time is the
// stamp in the file's name, and each older record one interval earlier.
#include "logdata/compile.h"
#include "logdata/export_time.h"
#include "station/csv_text.h"
#include "station/station_data.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class FileTable;

inline constexpr const char* CsvHeader =
    "time,humidity_pct,soil_pct,light_pct,water_pct,temperature_c,temperature_f,pressure_mb,"
    "wind_kph,wind_mph,wind_direction_deg,beaufort,chill_c,chill_f,rain_flag,source";

// The readings' columns between the time and the source: the measured channels of the table.
inline constexpr std::size_t CsvReadingCount = 14;

// One converted sample.
struct ExportSample {
    std::int64_t instant = 0;  // seconds since 1970 UTC
    std::int64_t local = 0;    // its local wall-clock time
    std::array<double, ChannelCount> raw{};
    PValues p{};
    double chillF = 0;  // the chill in whole tenths of a degree F, as the main window shows it
    int source = 0;     // index of the file in the export's list
    std::int64_t interval = 0;  // a download's sample interval in seconds; 0 for a live file
    // A live file's recording rate in seconds from its "Rate = " line; 0 for free run (and for
    // a rate line that does not parse).
    std::int64_t rate = 0;
};

// How the time column is written: ISO 8601 with the UTC offset ("2003-07-05T14:30:59+02:00"),
// or the spreadsheet form, local time without offset ("2003-07-05 14:30:59").
enum class ExportTimeForm { Iso, Spreadsheet };

// The CSV row of a sample (with CR LF). `sourceField` is the source column's text, quoted
// already where it needs to be.
void appendCsvRow(std::string& out, const ExportSample& s, std::string_view sourceField,
                  ExportTimeForm timeForm = ExportTimeForm::Iso);

// The readings of a row's columns between the time and the source, in their order (the
// table's measured channels: humidity_pct ... rain_flag).
std::array<double, CsvReadingCount> csvReadings(const ExportSample& s);

// The derived readings' columns, which follow the source: ",dew_point_c,...,rain_minutes".
std::string derivedCsvColumns();

// The derived readings of the rows, in the export's time order: those of a row's own readings
// (dew point, heat index, feels like, humidex), and those that need the rows before it (the
// 3-hour pressure tendency, the day's wind run and minutes of rain), reckoned over the rows as
// the live station reckons them over its polls. A span between two rows longer than 1.5 times
// the first row's sample interval or rate (at least a minute) adds no wind run or rain time.
class CsvDerived {
  public:
    CsvDerived();
    ~CsvDerived();
    // Appends the row's derived fields: ",9.3,...".
    void append(std::string& out, const ExportSample& s);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

struct ExportRange {
    std::optional<std::int64_t> from, to;  // instants, both inclusive
};

struct ExportCounts {
    long filesRead = 0;    // files whose header parsed
    long samplesRead = 0;  // data lines converted, before the range and duplicates
    long rowsWritten = 0;  // rows of the table
    long duplicates = 0;   // samples dropped because another file had them
    long problems = 0;     // files and lines that were skipped
};

struct ExportJob {
    std::vector<std::string> files;
    ExportRange range;
    const Calibration& calibration;
    StationData station;  // each file starts from this state
    // Gets the table in pieces.
    std::function<void(std::string_view)> write;
    // Gets one message per skipped file or line: "FILE: line N: ...".
    std::function<void(const std::string&)> problem;
    ExportTimeForm timeForm = ExportTimeForm::Iso;
};

// Reads every file, merges their samples in time order, drops duplicates and writes the table.
// A sample is a duplicate when another file gave one before it with the same ten raw values and
// the same time, or, between two downloads (whose times are reckoned), a time less than a
// sample interval apart. Failures of the files read are problems; failures of `write` propagate.
ExportCounts exportCsv(const ExportJob& job);

// The samples exportCsv writes, in the same order and with the same duplicates dropped, handed
// to `take` with the source column's text instead of written (`job.write` is not used).
// `rowsWritten` counts the samples taken.
ExportCounts
exportSamples(const ExportJob& job,
              const std::function<void(const ExportSample&, std::string_view sourceField)>& take);

}  // namespace nimbrel
