#include "logdata/csv_export.h"

#include "logdata/data_files.h"
#include "logdata/export_time.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "station/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace nimbrel {

namespace {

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

// The common line in one pass: a count of digits and ten whole values, each ended by a TAB.
// False for anything else (a point, a fault), which readDataLine then reads and judges.
bool readPlainDataLine(std::string_view line, std::array<double, ChannelCount>& values,
                       std::string_view& rest) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const char* const countStart = p;
    while (p < end && isDigit(*p))
        ++p;
    if (p == countStart || p == end || *p != '\t') return false;
    ++p;
    for (double& value : values) {
        const bool minus = p < end && *p == '-';
        if (minus) ++p;
        const char* const digits = p;
        unsigned long long whole = 0;
        for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            whole = whole * 10 + d;
        if (p == digits || p - digits > 15 || p == end || *p != '\t') return false;
        ++p;
        value = minus ? -static_cast<double>(whole) : static_cast<double>(whole);
    }
    rest = std::string_view(p, static_cast<size_t>(end - p));
    return true;
}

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
            // The reason as the program knows it (a folder, a FIFO) where it has one.
            const std::string& path = path_;
            std::string why = f.description();
            if (!f.hint().empty())
                why = f.hint().rfind(path, 0) == 0 ? "it" + f.hint().substr(path.size()) : f.hint();
            complain(0, "cannot be read: " + why + " (error " + std::to_string(f.number()) + ")");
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
            rate_ = liveRateSeconds(header[1]);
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

    // "Rate = 5  secs", "Rate = 1  min", "Rate = 0 secs (free run)": the rate in seconds (a
    // value not given in secs is in minutes, as in the timing list); 0 when it does not parse.
    static std::int64_t liveRateSeconds(std::string_view line) {
        constexpr std::string_view prefix = "Rate = ";
        if (line.substr(0, prefix.size()) != prefix) return 0;
        line.remove_prefix(prefix.size());
        std::int64_t n = 0;
        size_t i = 0;
        for (; i < line.size() && isDigit(line[i]) && i < 6; ++i)
            n = n * 10 + (line[i] - '0');
        if (i == 0) return 0;
        while (i < line.size() && line[i] == ' ')
            ++i;
        return line.substr(i, 3) == "sec" ? n : n * 60;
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
        if (!readPlainDataLine(line, s.raw, rest)) {
            if (auto fault = readDataLine(line, s.raw, rest)) {
                complain(lineNumber_, "skipped: " + fault->text);
                return false;
            }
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
        s.rate = rate_;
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
    std::int64_t downloadInstant_ = 0, interval_ = 0, rate_ = 0;
    long records_ = 0, recordIndex_ = 0;
    long quietThrough_ = 0;
};

}  // namespace

ExportCounts exportCsv(const ExportJob& job) {
    std::string out;
    // Pieces that stay in the cache on their way to the file.
    constexpr size_t Piece = 1 << 16;
    out.reserve(Piece);
    out.append(CsvHeader);
    out.append(derivedCsvColumns());
    out.append("\r\n");
    CsvDerived derived;
    ExportCounts counts =
        exportSamples(job, [&](const ExportSample& s, std::string_view sourceField) {
            appendCsvRow(out, s, sourceField, job.timeForm);
            out.resize(out.size() - 2);  // the derived readings after the source
            derived.append(out, s);
            out.append("\r\n");
            if (out.size() >= Piece - 1024) {
                job.write(out);
                out.clear();
            }
        });
    job.write(out);
    return counts;
}

ExportCounts
exportSamples(const ExportJob& job,
              const std::function<void(const ExportSample&, std::string_view sourceField)>& take) {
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
                take(s, from.source->sourceField());
                ++counts.rowsWritten;
            }
        }
        if (!from.source->next(from.head)) {
            counts.problems += from.source->problems;
            active.erase(active.begin() + pick);
        }
    }
    return counts;
}

}  // namespace nimbrel
