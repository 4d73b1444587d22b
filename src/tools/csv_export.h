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
#include "station/station_data.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class FileTable;

// The local time zone of the C library (TZ), with the last answer kept: consecutive samples
// fall in the same minute or the next.
class LocalZone {
  public:
    // The instant (seconds since 1970 UTC) of a local wall-clock time given as seconds since
    // 1970-01-01 00:00 on the local calendar. A time that a clock change skips or repeats gets
    // the instant the C library gives it.
    std::int64_t instantOfLocal(std::int64_t local);
    // The local wall-clock time of an instant, on the same scale.
    std::int64_t localOfInstant(std::int64_t instant);

  private:
    std::int64_t localMinute_ = INT64_MIN, localMinuteInstant_ = 0;
    std::int64_t instantMinute_ = INT64_MIN, instantMinuteOffset_ = 0;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day);

// "03Jul05 14-30-59" as local seconds (the year 2000 + yy); nothing for a text that is not a
// valid stamp.
std::optional<std::int64_t> parseFileStamp(std::string_view stamp);

// --from / --to: "2003-07-05", "2003-07-05T14:30", "2003-07-05T14:30:59" (or a space for the T),
// optionally with "Z" or an offset "+02:00", "+0200", "+02". Without an offset the time is local.
// A bare date stands for the start of its day, or with `endOfDay` for its last second.
std::optional<std::int64_t> parseIsoTime(std::string_view text, bool endOfDay, LocalZone& zone);

// "2003-07-05T14:30:59+02:00" of a local time and its instant.
void appendIsoTime(std::string& out, std::int64_t local, std::int64_t instant);

inline constexpr const char* CsvHeader =
    "time,humidity_pct,soil_pct,light_pct,water_pct,temperature_c,temperature_f,pressure_mb,"
    "wind_kph,wind_mph,wind_direction_deg,beaufort,chill_c,chill_f,rain_flag,source";

// One converted sample.
struct ExportSample {
    std::int64_t instant = 0;  // seconds since 1970 UTC
    std::int64_t local = 0;    // its local wall-clock time
    std::array<double, ChannelCount> raw{};
    PValues p{};
    double chillF = 0;  // the chill in whole tenths of a degree F, as the main window shows it
    int source = 0;     // index of the file in the export's list
    std::int64_t interval = 0;  // a download's sample interval in seconds; 0 for a live file
};

// The CSV row of a sample (with CR LF). `sourceField` is the source column's text, quoted
// already where it needs to be.
void appendCsvRow(std::string& out, const ExportSample& s, std::string_view sourceField);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF; bytes that are
// not UTF-8 become U+FFFD.
std::string csvField(std::string_view text);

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
};

// Reads every file, merges their samples in time order, drops duplicates and writes the table.
// A sample is a duplicate when another file gave one before it with the same ten raw values and
// the same time, or, between two downloads (whose times are reckoned), a time less than a
// sample interval apart. Failures of the files read are problems; failures of `write` propagate.
ExportCounts exportCsv(const ExportJob& job);

}  // namespace nimbrel
