#include "tools/csv_export.h"

#include "logdata/data_files.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/conversion.h"
#include "station/live_display.h"
#include "station/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace nimbrel {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
    int year, month, day;
};

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool validDate(int year, int month, int day) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// `n` digits at text[at]; -1 when they are not all digits.
int digitsAt(std::string_view text, size_t at, size_t n) {
    if (at + n > text.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!isDigit(text[i])) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// "hh:mm:ss" (or with '-' between, as in a file stamp) as seconds of the day.
std::optional<std::int64_t> timeOfDay(std::string_view text, char separator) {
    if (text.size() != 8 || text[2] != separator || text[5] != separator) return std::nullopt;
    const int h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

// Writes a number at p in its shortest form with a "0" before the point (0.5, -0.5): whole
// numbers and whole tenths directly, anything else in the screen form (15 significant digits,
// as P files). Room for 32 characters is enough. Returns the end.
char* putCsvNumber(char* p, double x) {
    if (x == 0) {
        *p++ = '0';  // minus zero too
        return p;
    }
    if (std::isfinite(x) && std::fabs(x) < 1e15 && x == std::floor(x))
        return std::to_chars(p, p + 32, static_cast<long long>(x)).ptr;
    if (std::isfinite(x) && std::fabs(x) < 1e14) {
        const double k = std::nearbyint(x * 10);
        if (k / 10 == x) {
            const long long a = static_cast<long long>(std::fabs(k));
            if (k < 0) *p++ = '-';
            p = std::to_chars(p, p + 32, a / 10).ptr;
            *p++ = '.';
            *p++ = static_cast<char>('0' + a % 10);
            return p;
        }
    }
    const std::string text = screenNumber(x);
    const size_t n = std::min<size_t>(text.size(), 32);
    return std::copy_n(text.data(), n, p);
}

// ---- Reading D files ----

// What is wrong with a data line, or nothing.
struct LineFault {
    std::string text;
};

// A value field: an optional minus, digits, an optional point and digits; at least one digit.
bool readValue(std::string_view field, double& value) {
    size_t i = 0;
    if (i < field.size() && field[i] == '-') ++i;
    long long whole = 0;
    int digits = 0;
    bool plain = true;
    for (; i < field.size() && isDigit(field[i]); ++i, ++digits) {
        if (digits < 15)
            whole = whole * 10 + (field[i] - '0');
        else
            plain = false;
    }
    int fraction = 0;
    if (i < field.size() && field[i] == '.') {
        plain = false;
        for (++i; i < field.size() && isDigit(field[i]); ++i)
            ++fraction;
    }
    if (i != field.size() || digits + fraction == 0) return false;
    if (plain) {
        value = field[0] == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
        return true;
    }
    const char* first = field.data();
    if (*first == '-' && first + 1 < field.data() + field.size() && first[1] == '.') {
        // from_chars wants a digit before the point
        std::string withZero = "-0" + std::string(field.substr(1));
        return std::from_chars(withZero.data(), withZero.data() + withZero.size(), value).ec ==
               std::errc{};
    }
    if (*first == '.') {
        std::string withZero = "0" + std::string(field);
        return std::from_chars(withZero.data(), withZero.data() + withZero.size(), value).ec ==
               std::errc{};
    }
    return std::from_chars(first, first + field.size(), value).ec == std::errc{};
}

// A piece of a file as a message quotes it: at most 40 characters, control characters as "?".
std::string quoted(std::string_view text) {
    std::string q = "\"";
    for (char c : text.substr(0, 40))
        q.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (text.size() > 40) q += "...";
    return q + "\"";
}

// The count and the ten TAB-terminated values of a data line; `rest` gets what follows the
// tenth TAB.
// GCC 12 warns of an overlapping copy inside std::string's concatenation here (-Wrestrict), a
// known false positive of its inliner.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::optional<LineFault> readDataLine(std::string_view line,
                                      std::array<double, ChannelCount>& values,
                                      std::string_view& rest) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return LineFault{"not a data line (no TAB)"};
    std::string_view count = line.substr(0, tab);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos)
        return LineFault{"the count " + quoted(count) + " is not a whole number"};
    size_t start = tab + 1;
    for (int n = 0; n < ChannelCount; ++n) {
        tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            return LineFault{"it has " + std::to_string(n) + " values instead of ten"};
        std::string_view field = line.substr(start, tab - start);
        if (!readValue(field, values[static_cast<size_t>(n)]))
            return LineFault{std::string(DColumnNames[static_cast<size_t>(n)]) + " " +
                             quoted(field) + " is not a number"};
        start = tab + 1;
    }
    rest = line.substr(start);
    return std::nullopt;
}
#pragma GCC diagnostic pop

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The samples of one D file, in file order.
class DFileSource {
  public:
    // `quietThrough`: the lines up to this one were read before (to find the file's first
    // sample), so what is wrong with them has been said and counted already.
    DFileSource(FileTable& table, const ExportJob& job, int index, LocalZone& zone,
                long quietThrough = 0)
        : job_(job), path_(job.files[static_cast<size_t>(index)]), index_(index), zone_(zone),
          station_(job.station), compiler_(station_, job.calibration), quietThrough_(quietThrough) {
        try {
            ok_ = open(table);
        } catch (const Failure& f) {
            complain(0, "cannot be read: " + f.description() + " (error " +
                            std::to_string(f.number()) + ")");
            ok_ = false;
        }
        if (!ok_) in_.reset();
    }

    long problems = 0;

    bool ok() const { return ok_; }
    const std::string& sourceField() const { return sourceField_; }
    long lineNumber() const { return lineNumber_; }

    // The next sample; false at the end of the file.
    bool next(ExportSample& s) {
        if (!in_) return false;
        std::string_view line;
        try {
            while (in_->readLine(line)) {
                ++lineNumber_;
                if (take(line, s)) return true;
            }
        } catch (const Failure& f) {
            complain(lineNumber_, "reading stopped: " + f.description() + " (error " +
                                      std::to_string(f.number()) + ")");
        }
        in_.reset();
        return false;
    }

  private:
    void complain(long line, const std::string& text) {
        if (line > 0 && line <= quietThrough_) return;
        ++problems;
        if (!job_.problem) return;
        if (line > 0)
            job_.problem(path_ + ": line " + std::to_string(line) + ": " + text);
        else
            job_.problem(path_ + ": " + text);
    }

    bool open(FileTable& table) {
        in_ = std::make_unique<TextInput>(table, path_);
        sourceField_ = csvField(baseName(path_));
        std::string header[4];
        for (int i = 0; i < 4; ++i) {
            if (!in_->readLine(header[i])) {
                complain(0, i == 0 ? "not a D file (it is empty)"
                                   : "not a D file (it ends within its four header lines)");
                return false;
            }
        }
        lineNumber_ = 4;
        const std::string& first = header[0];
        if (first.rfind(LiveStartedPrefix, 0) == 0) {
            live_ = true;
            auto start = parseFileStamp(std::string_view(first).substr(strlen(LiveStartedPrefix)));
            if (!start) {
                complain(1, "the start time " +
                                quoted(std::string_view(first).substr(strlen(LiveStartedPrefix))) +
                                " does not parse");
                return false;
            }
            day_ = floorDiv(*start, SecondsPerDay) * SecondsPerDay;
            previousTime_ = *start - day_;
            if (header[3] != LiveDColumnHeader) {
                complain(4, "not the column header of a live D file");
                return false;
            }
            return true;
        }
        if (first.rfind(ChipsInstalledPrefix, 0) == 0) {
            std::string_view chips = std::string_view(first).substr(strlen(ChipsInstalledPrefix));
            if (chips.size() != 1 || chips[0] < '1' || chips[0] > '9') {
                complain(1, "the chip count " + quoted(chips) + " does not parse");
                return false;
            }
            auto minutes = sampleRateMinutes(header[1]);
            if (!minutes) {
                complain(2, "the sample rate " + quoted(header[1]) +
                                " does not parse (\"PIC Sample Rate = N minutes\")");
                return false;
            }
            if (header[3] != DownloadDColumnHeader) {
                complain(4, "not the column header of a download D file");
                return false;
            }
            auto downloaded = stampInName(baseName(path_));
            if (!downloaded) {
                complain(0, "no download time in the file name (a stamp such as "
                            "\"03Jul05 14-30-59\")");
                return false;
            }
            interval_ = *minutes * 60;
            downloadInstant_ = zone_.instantOfLocal(*downloaded);
            records_ = countRecords(table);
            return true;
        }
        complain(0, "not a D file (line 1 begins neither \"" + std::string(LiveStartedPrefix) +
                        "\" nor \"" + ChipsInstalledPrefix + "\")");
        return false;
    }

    static std::optional<int> sampleRateMinutes(std::string_view line) {
        if (line.rfind(PicSampleRatePrefix, 0) != 0) return std::nullopt;
        line.remove_prefix(strlen(PicSampleRatePrefix));
        size_t n = 0;
        int minutes = 0;
        while (n < line.size() && isDigit(line[n]) && n < 4)
            minutes = minutes * 10 + (line[n++] - '0');
        if (n == 0 || minutes < 1 || minutes > 256) return std::nullopt;
        line.remove_prefix(n);
        if (line != (minutes == 1 ? " minute" : " minutes")) return std::nullopt;
        return minutes;
    }

    static std::optional<std::int64_t> stampInName(std::string_view name) {
        for (size_t i = 0; i + 16 <= name.size(); ++i)
            if (auto t = parseFileStamp(name.substr(i, 16))) return t;
        return std::nullopt;
    }

    // The record slots of a download: its non-empty lines after the header.
    long countRecords(FileTable& table) {
        TextInput counting(table, path_);
        std::string_view line;
        long lines = 0, records = 0;
        while (counting.readLine(line))
            if (++lines > 4 && !line.empty()) ++records;
        return records;
    }

    bool take(std::string_view line, ExportSample& s) {
        if (line.empty()) return false;
        if (live_ && line.rfind(LiveEndedPrefix, 0) == 0) return false;  // the trailer
        const long record = recordIndex_;
        if (!live_) ++recordIndex_;
        std::string_view rest;
        if (auto fault = readDataLine(line, s.raw, rest)) {
            complain(lineNumber_, "skipped: " + fault->text);
            return false;
        }
        if (live_) {
            auto t = timeOfDay(rest, ':');
            if (!t) {
                complain(lineNumber_, "skipped: no time of day hh:mm:ss after the ten values");
                return false;
            }
            if (*t < previousTime_) day_ += SecondsPerDay;
            previousTime_ = *t;
            s.local = day_ + *t;
            s.instant = zone_.instantOfLocal(s.local);
        } else {
            if (!rest.empty()) {
                complain(lineNumber_, "skipped: text after the ten values");
                return false;
            }
            s.instant = downloadInstant_ - (records_ - record) * interval_;
            s.local = zone_.localOfInstant(s.instant);
        }
        s.interval = interval_;
        s.p = compiler_.convert(s.raw);
        s.chillF = station_.NoWind ? 32 : std::floor(10 * station_.WindChill) / 10;
        s.source = index_;
        return true;
    }

    const ExportJob& job_;
    std::string path_;
    int index_;
    LocalZone& zone_;
    StationData station_;
    LineCompiler compiler_;
    std::unique_ptr<TextInput> in_;
    std::string sourceField_;
    bool ok_ = false;
    bool live_ = false;
    long lineNumber_ = 0;
    std::int64_t day_ = 0, previousTime_ = 0;
    std::int64_t downloadInstant_ = 0, interval_ = 0;
    long records_ = 0, recordIndex_ = 0;
    long quietThrough_ = 0;
};

}  // namespace

// ---- Time ----

std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2);
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
    const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t LocalZone::instantOfLocal(std::int64_t local) {
    const std::int64_t minute = floorDiv(local, 60);
    if (minute != localMinute_) {
        const CivilDate d = civilFromDays(floorDiv(minute * 60, SecondsPerDay));
        const std::int64_t secondOfDay =
            minute * 60 - floorDiv(minute * 60, SecondsPerDay) * SecondsPerDay;
        std::tm t{};
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = static_cast<int>(secondOfDay / 3600);
        t.tm_min = static_cast<int>(secondOfDay / 60 % 60);
        t.tm_isdst = -1;
        localMinuteInstant_ = static_cast<std::int64_t>(std::mktime(&t));
        localMinute_ = minute;
    }
    return localMinuteInstant_ + (local - minute * 60);
}

std::int64_t LocalZone::localOfInstant(std::int64_t instant) {
    const std::int64_t minute = floorDiv(instant, 60);
    if (minute != instantMinute_) {
        const std::time_t at = static_cast<std::time_t>(minute * 60);
        std::tm t{};
        localtime_r(&at, &t);
        instantMinuteOffset_ = t.tm_gmtoff;
        instantMinute_ = minute;
    }
    return instant + instantMinuteOffset_;
}

std::optional<std::int64_t> parseFileStamp(std::string_view stamp) {
    if (stamp.size() != 16 || stamp[7] != ' ') return std::nullopt;
    const int yy = digitsAt(stamp, 0, 2), dd = digitsAt(stamp, 5, 2);
    if (yy < 0 || dd < 0) return std::nullopt;
    const auto& names = standardMonthNames();
    int month = 0;
    for (int m = 1; m <= 12; ++m)
        if (stamp.substr(2, 3) == names[static_cast<size_t>(m)]) month = m;
    if (month == 0 || !validDate(2000 + yy, month, dd)) return std::nullopt;
    auto t = timeOfDay(stamp.substr(8), '-');
    if (!t) return std::nullopt;
    return daysFromCivil(2000 + yy, month, dd) * SecondsPerDay + *t;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text, bool endOfDay, LocalZone& zone) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !validDate(year, month, day)) return std::nullopt;
    std::int64_t local = daysFromCivil(year, month, day) * SecondsPerDay;
    size_t at = 10;
    bool dateOnly = true;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        const int h = digitsAt(text, at + 1, 2);
        if (h < 0 || h > 23 || at + 3 >= text.size() || text[at + 3] != ':') return std::nullopt;
        const int m = digitsAt(text, at + 4, 2);
        if (m < 0 || m > 59) return std::nullopt;
        at += 6;
        int s = 0;
        if (at < text.size() && text[at] == ':') {
            s = digitsAt(text, at + 1, 2);
            if (s < 0 || s > 59) return std::nullopt;
            at += 3;
        }
        local += h * 3600 + m * 60 + s;
        dateOnly = false;
    }
    std::optional<std::int64_t> offset;
    if (at < text.size()) {
        std::string_view zoneText = text.substr(at);
        if (zoneText == "Z") {
            offset = 0;
        } else if (zoneText[0] == '+' || zoneText[0] == '-') {
            const int oh = digitsAt(zoneText, 1, 2);
            int om = 0;
            if (zoneText.size() == 6 && zoneText[3] == ':')
                om = digitsAt(zoneText, 4, 2);
            else if (zoneText.size() == 5)
                om = digitsAt(zoneText, 3, 2);
            else if (zoneText.size() != 3)
                return std::nullopt;
            if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
            offset = (zoneText[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        } else {
            return std::nullopt;
        }
    }
    if (dateOnly && endOfDay) {
        // The last second of the day, however long the day is.
        local += SecondsPerDay;
        return (offset ? local - *offset : zone.instantOfLocal(local)) - 1;
    }
    return offset ? local - *offset : zone.instantOfLocal(local);
}

void appendIsoTime(std::string& out, std::int64_t local, std::int64_t instant) {
    const std::int64_t days = floorDiv(local, SecondsPerDay);
    const std::int64_t secondOfDay = local - days * SecondsPerDay;
    const CivilDate d = civilFromDays(days);
    char buf[32];
    char* p = buf;
    auto put = [&p](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    put(d.year, 4);
    *p++ = '-';
    put(d.month, 2);
    *p++ = '-';
    put(d.day, 2);
    *p++ = 'T';
    put(static_cast<int>(secondOfDay / 3600), 2);
    *p++ = ':';
    put(static_cast<int>(secondOfDay / 60 % 60), 2);
    *p++ = ':';
    put(static_cast<int>(secondOfDay % 60), 2);
    std::int64_t offset = local - instant;
    *p++ = offset < 0 ? '-' : '+';
    offset = std::llabs(offset) / 60;
    put(static_cast<int>(offset / 60), 2);
    *p++ = ':';
    put(static_cast<int>(offset % 60), 2);
    out.append(buf, static_cast<size_t>(p - buf));
}

// ---- Writing ----

std::string csvField(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = n > 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid) {
            clean.append(text.substr(i, n));
            i += n;
        } else {
            clean.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    if (clean.find_first_of(",\"\r\n") == std::string::npos) return clean;
    std::string quoted = "\"";
    for (char c : clean) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void appendCsvRow(std::string& out, const ExportSample& s, std::string_view sourceField) {
    const PValues& p = s.p;
    appendIsoTime(out, s.local, s.instant);
    // P columns: Humid, Soil, Light, Water, Temp, mB, KPH, Angle, MPH, Chill, Rain.
    const double columns[] = {100 - p[0],
                              p[1],
                              p[2],
                              p[3],
                              p[4],
                              fahrenheitTenths(p[4]),
                              p[5],
                              p[6],
                              p[8],
                              p[7],
                              static_cast<double>(beaufortForce(p[8])),
                              p[9],
                              s.chillF,
                              p[10] != 0 ? 1.0 : 0.0};
    char buf[std::size(columns) * 33];
    char* end = buf;
    for (double v : columns) {
        *end++ = ',';
        end = putCsvNumber(end, v);
    }
    *end++ = ',';
    out.append(buf, static_cast<size_t>(end - buf));
    out.append(sourceField);
    out.append("\r\n");
}

ExportCounts exportCsv(const ExportJob& job) {
    ExportCounts counts;
    FileTable table;
    LocalZone zone;

    // Each file's first sample, one file open at a time. A file is opened again, to be read
    // through, only when the merge reaches that sample, and closed at its end: a year of daily
    // recordings never holds a year of files open.
    struct Waiting {
        std::int64_t first;
        int index;
        long line;  // the line of the first sample
    };
    std::vector<Waiting> waiting;
    for (size_t i = 0; i < job.files.size(); ++i) {
        DFileSource probe(table, job, static_cast<int>(i), zone);
        ExportSample first;
        if (probe.ok()) {
            ++counts.filesRead;
            if (probe.next(first))
                waiting.push_back({first.instant, static_cast<int>(i), probe.lineNumber()});
        }
        counts.problems += probe.problems;
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.first < b.first; });
    size_t nextWaiting = 0;

    struct Active {
        std::unique_ptr<DFileSource> source;
        ExportSample head;
    };
    std::vector<Active> active;
    auto openWaiting = [&](const Waiting& w) {
        Active a{std::make_unique<DFileSource>(table, job, w.index, zone, w.line), {}};
        if (a.source->ok() && a.source->next(a.head)) {
            active.push_back(std::move(a));
        } else {
            counts.problems += a.source->problems;
        }
    };

    std::string out;
    out.reserve(1 << 20);
    out.append(CsvHeader);
    out.append("\r\n");

    // The samples written lately that a later one may repeat: those at the current instant,
    // and a download's records for one of its intervals. `matchedBy` lists the files whose
    // copy of the sample has been dropped.
    struct Written {
        std::int64_t instant;
        std::int64_t interval;
        std::array<double, ChannelCount> raw;
        int source;
        std::vector<int> matchedBy;
    };
    std::vector<Written> recent;

    for (;;) {
        // The earliest sample: of the open files' next ones, or the first of a file not open
        // yet (on a tie, the file earlier on the list).
        auto earlier = [](const ExportSample& a, const ExportSample& b) {
            return a.instant < b.instant || (a.instant == b.instant && a.source < b.source);
        };
        int pick = -1;
        for (size_t i = 0; i < active.size(); ++i)
            if (pick < 0 || earlier(active[i].head, active[static_cast<size_t>(pick)].head))
                pick = static_cast<int>(i);
        if (nextWaiting < waiting.size()) {
            const Waiting& w = waiting[nextWaiting];
            const ExportSample* head = pick < 0 ? nullptr : &active[static_cast<size_t>(pick)].head;
            if (!head || w.first < head->instant ||
                (w.first == head->instant && w.index < head->source)) {
                openWaiting(w);
                ++nextWaiting;
                continue;
            }
        }
        if (pick < 0) break;
        Active& from = active[static_cast<size_t>(pick)];
        const ExportSample& s = from.head;
        ++counts.samplesRead;
        const bool inRange = (!job.range.from || s.instant >= *job.range.from) &&
                             (!job.range.to || s.instant <= *job.range.to);
        if (inRange) {
            std::erase_if(recent, [&](const Written& w) {
                return w.interval == 0 ? w.instant != s.instant
                                       : s.instant - w.instant >= w.interval;
            });
            bool duplicate = false;
            for (Written& w : recent) {
                // Two downloads reckon the same record's time apart by less than an interval.
                const bool sameTime = w.interval > 0 && s.interval > 0
                                          ? s.instant - w.instant < std::max(w.interval, s.interval)
                                          : w.instant == s.instant;
                if (sameTime && w.source != s.source && w.raw == s.raw &&
                    std::find(w.matchedBy.begin(), w.matchedBy.end(), s.source) ==
                        w.matchedBy.end()) {
                    w.matchedBy.push_back(s.source);
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                ++counts.duplicates;
            } else {
                recent.push_back({s.instant, s.interval, s.raw, s.source, {}});
                appendCsvRow(out, s, from.source->sourceField());
                ++counts.rowsWritten;
                if (out.size() >= (1 << 20) - 512) {
                    job.write(out);
                    out.clear();
                }
            }
        }
        if (!from.source->next(from.head)) {
            counts.problems += from.source->problems;
            active.erase(active.begin() + pick);
        }
    }
    job.write(out);
    return counts;
}

}  // namespace nimbrel
