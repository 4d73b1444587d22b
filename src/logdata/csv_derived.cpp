#include "logdata/csv_export.h"
#include "station/channels.h"
#include "station/sample.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

std::string derivedCsvColumns() {
    std::string columns;
    for (const Channel& c : Channels)
        if (c.derive && !c.exported) {
            columns += ',';
            columns += c.name;
        }
    return columns;
}

struct CsvDerived::State {
    DerivedState derived;
    double spacing = -1;  // the first row's sample interval or rate; -1: no row yet
};

CsvDerived::CsvDerived() : state_(std::make_unique<State>()) {}
CsvDerived::~CsvDerived() = default;

namespace {

// The local date and time of seconds of the local wall clock since 1970.
LocalTime localTimeOf(std::int64_t local) {
    std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t seconds = local - days * 86400;
    // Days to a civil date (the proleptic Gregorian calendar).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return LocalTime{year,
                     month,
                     day,
                     static_cast<int>(seconds / 3600),
                     static_cast<int>(seconds / 60 % 60),
                     static_cast<int>(seconds % 60)};
}

}  // namespace

void CsvDerived::append(std::string& out, const ExportSample& s) {
    ChannelValues values;
    values.fill(NAN);
    const std::array<double, CsvReadingCount> readings = csvReadings(s);
    std::copy(readings.begin(), readings.end(), values.begin());
    // Rows at a slower pace than the live polls (a download's interval, a recording's rate):
    // their spans still count.
    if (state_->spacing < 0) {
        state_->spacing = static_cast<double>(std::max(s.interval, s.rate));
        const double gap = std::max(DailyTotal::DefaultMaxGapSeconds, 1.5 * state_->spacing);
        state_->derived.windRun = DailyTotal(3600, gap);
        state_->derived.rain = DailyTotal(60, gap);
    }
    state_->derived.feed(static_cast<double>(s.instant), localTimeOf(s.local), values);
    deriveReadings(values, &state_->derived);
    for (size_t i = 0; i < Channels.size(); ++i) {
        const Channel& c = Channels[i];
        if (!c.derive || c.exported) continue;
        out += ',';
        if (c.kind == ChannelKind::Text) {
            if (std::isfinite(values[i])) out += csvField(c.text(values[i]));
        } else {
            appendCsvNumber(out, values[i]);
        }
    }
}

}  // namespace nimbrel
