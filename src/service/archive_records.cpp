// The records of the archive, folded from its day summaries, and their table, CSV and JSON.
#include "service/archive_records.h"
#include "platform/calendar_time.h"
#include "service/web_json.h"
#include "station/csv_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nimbrel {

CivilDate civilOfDay(std::int64_t day) {
    // Days to the proleptic Gregorian calendar, counted in eras of 400 years from 0000-03-01.
    const std::int64_t z = day + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilDate d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (d.month <= 2));
    return d;
}

std::string dateText(const CivilDate& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buf;
}

int daysInMonth(int year, int month) {
    const int next = month == 12 ? 1 : month + 1;
    return static_cast<int>(daysFromCivil(month == 12 ? year + 1 : year, next, 1) -
                            daysFromCivil(year, month, 1));
}

namespace {

struct PeriodName {
    std::string_view key, label;
};
constexpr std::array<PeriodName, 5> Periods{{
    {"today", "today"},
    {"yesterday", "yesterday"},
    {"this_month", "this month"},
    {"this_year", "this year"},
    {"all_time", "all time"},
}};

bool stored(std::string_view reading) {
    return std::any_of(ArchiveColumns.begin(), ArchiveColumns.end(),
                       [&](const ArchiveColumn& c) { return reading == c.name; });
}

// The highest (or lowest) so far, the earlier time kept on a tie.
void fold(RecordExtreme& e, double value, std::int64_t time, bool highest) {
    if (std::isnan(value)) return;
    const bool better = std::isnan(e.value) || (highest ? value > e.value : value < e.value) ||
                        (value == e.value && time < e.time);
    if (better) {
        e.value = value;
        e.time = time;
    }
}

std::string timeText(const RecordExtreme& e, LocalZone& zone) {
    if (std::isnan(e.value)) return {};
    std::string s;
    appendIsoTime(s, zone.localOfInstant(e.time), e.time);
    return s;
}

// At most two decimals, no trailing zeros; blank for none.
std::string shortNumber(double v) {
    if (std::isnan(v)) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

}  // namespace

ArchiveRecords archiveRecords(Archive& archive, std::int64_t now) {
    LocalZone zone;
    const std::int64_t today = floorDiv(zone.localOfInstant(now), SecondsPerDay);
    const CivilDate t = civilOfDay(today);
    const std::string todayText = dateText(t), yesterdayText = dateText(civilOfDay(today - 1));
    const std::string monthText = todayText.substr(0, 7), yearText = todayText.substr(0, 4);

    ArchiveRecords out;
    out.now = now;
    std::vector<std::string_view> readings;
    for (std::string_view r : RecordReadings)
        if (stored(r)) readings.push_back(r);
    for (const PeriodName& p : Periods) {
        PeriodRecords period;
        period.key = p.key;
        period.label = p.label;
        for (std::string_view r : readings)
            period.readings.push_back({r, {}, {}});
        out.periods.push_back(std::move(period));
    }
    PeriodRecords& todays = out.periods[0];
    todays.first = todays.last = todayText;
    out.periods[1].first = out.periods[1].last = yesterdayText;
    out.periods[2].first = monthText + "-01";
    out.periods[2].last = dateText({t.year, t.month, daysInMonth(t.year, t.month)});
    out.periods[3].first = yearText + "-01-01";
    out.periods[3].last = yearText + "-12-31";
    PeriodRecords& all = out.periods[4];

    for (const ArchiveSummary& s : archive.summaries(SummaryPeriod::Day)) {
        const auto r = std::find(readings.begin(), readings.end(), s.reading);
        if (r == readings.end()) continue;
        const size_t i = static_cast<size_t>(r - readings.begin());
        const std::string_view day = s.period;
        const bool in[5] = {day == todayText, day == yesterdayText, day.substr(0, 7) == monthText,
                            day.substr(0, 4) == yearText, true};
        for (size_t p = 0; p < out.periods.size(); ++p) {
            if (!in[p]) continue;
            ReadingRecord& rec = out.periods[p].readings[i];
            fold(rec.highest, s.max, s.max_time, true);
            fold(rec.lowest, s.min, s.min_time, false);
        }
        if (all.first.empty() || s.period < all.first) all.first = s.period;
        if (s.period > all.last) all.last = s.period;
    }
    return out;
}

std::string recordsTable(const ArchiveRecords& records, LocalZone& zone) {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %s\n", "period", "reading",
                  "highest", "highest_time", "lowest", "lowest_time");
    std::string text = line;
    for (const PeriodRecords& p : records.periods)
        for (const ReadingRecord& r : p.readings) {
            const std::string low = timeText(r.lowest, zone);
            std::snprintf(line, sizeof line, "%-10s  %-18s  %9s  %-25s  %9s  %s",
                          std::string(p.label).c_str(), std::string(r.reading).c_str(),
                          shortNumber(r.highest.value).c_str(), timeText(r.highest, zone).c_str(),
                          shortNumber(r.lowest.value).c_str(), low.c_str());
            std::string l = line;
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
            text += l + "\n";
        }
    return text;
}

std::string recordsCsv(const ArchiveRecords& records, LocalZone& zone) {
    std::string text = "period,reading,highest,highest_time,lowest,lowest_time\r\n";
    for (const PeriodRecords& p : records.periods)
        for (const ReadingRecord& r : p.readings) {
            text.append(p.key).append(",").append(r.reading).append(",");
            appendCsvNumber(text, r.highest.value);
            text += "," + timeText(r.highest, zone) + ",";
            appendCsvNumber(text, r.lowest.value);
            text += "," + timeText(r.lowest, zone) + "\r\n";
        }
    return text;
}

std::string recordsJson(const ArchiveRecords& records) {
    auto timeOf = [](const RecordExtreme& e) {
        return std::isnan(e.value) ? std::string("null") : jsonString(isoTimeOfInstant(e.time));
    };
    std::string j = "{\"time\":" + jsonString(isoTimeOfInstant(records.now)) + ",\"readings\":[";
    if (!records.periods.empty())
        for (size_t i = 0; i < records.periods[0].readings.size(); ++i)
            j += (i ? "," : "") + jsonString(records.periods[0].readings[i].reading);
    j += "],\"periods\":{";
    for (size_t p = 0; p < records.periods.size(); ++p) {
        const PeriodRecords& period = records.periods[p];
        j += (p ? "," : "") + jsonString(period.key) + ":{\"from\":";
        j += period.first.empty() ? "null" : jsonString(period.first);
        j += ",\"to\":";
        j += period.last.empty() ? "null" : jsonString(period.last);
        for (const ReadingRecord& r : period.readings) {
            j += "," + jsonString(r.reading) + ":{\"highest\":" + jsonNumber(r.highest.value) +
                 ",\"highest_time\":" + timeOf(r.highest) +
                 ",\"lowest\":" + jsonNumber(r.lowest.value) +
                 ",\"lowest_time\":" + timeOf(r.lowest) + "}";
        }
        j += "}";
    }
    return j + "}}";
}

std::string recordsJson(Archive& archive, std::int64_t now) {
    return recordsJson(archiveRecords(archive, now));
}

}  // namespace nimbrel
