#pragma once
// The monthly and yearly climatological summaries of the archive, in the plain-text layout
// weather services publish for a station: a month one line a day (mean, high and low of the
// temperature with their times, heating and cooling degree days on 18.3 °C, minutes of rain,
// mean wind, the highest gust with its time and direction, the dominant direction), then the
// month's totals and extremes; a year one line a month, then the year's.
//
// For the web page (an Archive opened with Mode::Read on its own thread; ArchiveError as every
// query): `reportOfName(archive, "2003-07.txt")` is the body of /reports/2003-07.txt and
// `reportOfName(archive, "2003.txt")` that of /reports/2003.txt (text/plain; charset=utf-8),
// nothing for a name of another form or a period without rows (a 404); `reportMonths(archive)`
// lists the months that have rows, for the links.
#include "service/archive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// The base of the heating and cooling degree days, °C (65 °F).
inline constexpr double DegreeDayBase = 18.3;

// One local day (or, in a year, one month) of a report. NaN: no value.
struct ReportLine {
    int number = 0;    // the day of the month, or the month of the year
    bool any = false;  // the archive has rows in it
    double mean = NAN, high = NAN, low = NAN;
    std::int64_t highTime = 0, lowTime = 0;
    double meanHigh = NAN, meanLow = NAN;  // a month's: the mean of its days' highs and lows
    double heatingDays = NAN, coolingDays = NAN;
    double rainMinutes = NAN;
    int rainDays = 0;  // a month's: days with rain
    double meanWind = NAN;
    double gust = NAN;
    std::int64_t gustTime = 0;
    double gustDirection = NAN;  // the direction of the row of the gust
    double direction = NAN;      // the mean of the wind vectors
};

// The days of a month with their sums, and the month as a whole.
struct MonthReport {
    int year = 0, month = 0;
    std::vector<ReportLine> days;                      // every day of the month, in order
    ReportLine total;                                  // number 0
    std::int64_t temperatureCount = 0, windCount = 0;  // the rows behind the means
};

// The month's figures: the day summaries of its local days and one pass over its rows for the
// minutes of rain (the rain flag × the row's interval).
MonthReport monthFigures(Archive& archive, int year, int month);

// The texts. Nothing when the period has no rows.
std::optional<std::string> monthReport(Archive& archive, int year, int month);
std::optional<std::string> yearReport(Archive& archive, int year);
// "2003-07.txt" or "2003.txt": the report of that month or year; nothing for another name.
std::optional<std::string> reportOfName(Archive& archive, std::string_view name);
// "2003-07" of every month with rows, in order.
std::vector<std::string> reportMonths(Archive& archive);

// "2003-07" or "2003" read as a year and month (month 0 for a year); nothing for another text,
// a month out of 1 to 12 or a year out of 1 to 9999.
std::optional<std::pair<int, int>> parseReportPeriod(std::string_view text);

// The 16 points of the compass ("N", "NNE", ...) of a direction in degrees; "" for NaN.
std::string_view compassPoint(double degrees);

}  // namespace nimbrel
