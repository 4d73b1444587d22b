// The export's bytes as they were before its writer and its time reckoning were made faster:
// numbers against the form they were written in, local times against mktime asked minute by
// minute, and a fixture's whole table against its pinned bytes.
#include "logdata/csv_export.h"
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "station/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

// The number form the rows were written in before: whole numbers, then whole tenths by
// nearbyint, then the screen form.
std::string referenceNumber(double x) {
    if (std::isnan(x)) return "";
    if (x == 0) return "0";
    char buf[40];
    if (std::isfinite(x) && std::fabs(x) < 1e15 && x == std::floor(x))
        return std::string(buf, std::to_chars(buf, buf + 40, static_cast<long long>(x)).ptr);
    if (std::isfinite(x) && std::fabs(x) < 1e14) {
        const double k = std::nearbyint(x * 10);
        if (k / 10 == x) {
            const long long a = static_cast<long long>(std::fabs(k));
            std::string s = k < 0 ? "-" : "";
            return s + std::to_string(a / 10) + "." + std::to_string(a % 10);
        }
    }
    return screenNumber(x);
}

TEST(ExportNumbers, EveryShapeIsWrittenAsBefore) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  -0.1,
                                  0.05,
                                  0.15,
                                  0.25,
                                  1.0,
                                  -1.0,
                                  99.9,
                                  100,
                                  1013.7,
                                  -40.2,
                                  9.95,
                                  1e13,
                                  1e14,
                                  -1e14,
                                  1e15,
                                  1e16,
                                  1e300,
                                  5e-324,
                                  1e-20,
                                  0.3,
                                  2.675,
                                  123.45,
                                  12345.6,
                                  0.1 + 0.2,
                                  INFINITY,
                                  -INFINITY,
                                  NAN,
                                  99999999999999.9,
                                  4503599627370495.5};
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<long long> tenths(-100000000, 100000000);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(static_cast<double>(tenths(rng)) / 10);
        values.push_back(std::floor(10 * any(rng)) / 10);
        values.push_back(any(rng));
        values.push_back(static_cast<double>(tenths(rng)) / 100);
    }
    for (double v : values) {
        std::string out;
        appendCsvNumber(out, v);
        ASSERT_EQ(out, referenceNumber(v)) << "value " << v;
    }
}

// Sets TZ for the test's life.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string old_;
    bool had_ = false;
};

// The instant of a local minute from the C library's offsets alone: of the instants whose own
// offset gives that local time the earliest (a repeated time's first pass); a time that a change
// skips is read with the offset before the change. (mktime is no reference: with tm_isdst -1 its
// answer in a repeated hour depends on the calls before it.)
std::int64_t firstInstantOfLocalMinute(std::int64_t local) {
    auto offsetAt = [](std::int64_t instant) {
        const std::time_t at = static_cast<std::time_t>(instant);
        std::tm tm{};
        localtime_r(&at, &tm);
        return static_cast<std::int64_t>(tm.tm_gmtoff);
    };
    std::optional<std::int64_t> first;
    for (std::int64_t probe = local - SecondsPerDay; probe <= local + SecondsPerDay; probe += 900) {
        const std::int64_t candidate = local - offsetAt(probe);
        if (offsetAt(candidate) == local - candidate && (!first || candidate < *first))
            first = candidate;
    }
    return first ? *first : local - offsetAt(local - SecondsPerDay);
}

TEST(ExportZone, LocalTimesGetTheirFirstInstantMinuteByMinute) {
    // Summer time ending and starting, a half-hour change, a skipped day, a zone without any.
    struct Case {
        const char* zone;
        int year, month, day;  // the local day the walk starts, two days before a change
        int days;              // how long it walks
    } cases[] = {
        {"Europe/Berlin", 2005, 10, 28, 4},     {"Europe/Berlin", 2005, 3, 25, 4},
        {"America/New_York", 2021, 11, 5, 4},   {"America/New_York", 2021, 3, 12, 4},
        {"Australia/Lord_Howe", 2020, 4, 3, 4}, {"Australia/Lord_Howe", 2020, 10, 2, 4},
        {"Pacific/Apia", 2011, 12, 28, 5},      {"UTC", 2005, 6, 1, 2},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        ZoneScope scope(c.zone);
        const std::int64_t start = daysFromCivil(c.year, c.month, c.day) * SecondsPerDay;
        std::vector<std::int64_t> walk;  // forward by a few seconds, with jumps back and on
        for (std::int64_t t = start; t < start + c.days * SecondsPerDay; t += 7 + rng() % 50)
            walk.push_back(t);
        for (int i = 0; i < 2000; ++i)
            walk.push_back(start + static_cast<std::int64_t>(rng() % (c.days * SecondsPerDay)));
        for (std::int64_t t = start + c.days * SecondsPerDay; t > start; t -= 600)
            walk.push_back(t);
        LocalZone zone;
        std::int64_t minute = INT64_MIN, minuteInstant = 0;
        for (std::int64_t t : walk) {
            if (floorDiv(t, 60) != minute) {
                minute = floorDiv(t, 60);
                minuteInstant = firstInstantOfLocalMinute(minute * 60);
            }
            ASSERT_EQ(zone.instantOfLocal(t), minuteInstant + (t - minute * 60))
                << c.zone << " local " << t;
            const std::time_t at = static_cast<std::time_t>(t);
            std::tm lt{};
            localtime_r(&at, &lt);
            ASSERT_EQ(zone.localOfInstant(t), t + lt.tm_gmtoff) << c.zone << " instant " << t;
        }
    }
}

// FNV-1a, 64 bits.
std::uint64_t fnv(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// A live file through the end and the start of summer time (repeated and skipped hours, a day
// boundary), every line shape the reader knows, and a download.
std::vector<std::string> writeFixture(const std::filesystem::path& dir) {
    std::mt19937 rng(11);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* header = "Rate = 5  secs\r\nLive recording\r\nCount\tHumid\tSoil\tLight\tWater\t"
                         "Wind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime\r\n";
    std::vector<std::string> files;
    for (const char* stamp : {"05Oct30 00-30-00", "05Mar27 00-30-00"}) {
        const auto path = dir / (std::string("NimbrelLD ") + stamp + ".txt");
        std::ofstream f(path, std::ios::binary);
        f << "Recording started at " << stamp << "\r\n" << header;
        for (int n = 0; n < 3000; ++n) {
            const int s = 1800 + n * 7;  // 00:30 on, past 04:00
            const int wind = in(0, 3) == 0 ? 0 : in(0, 400);
            f << n << '\t' << in(4617, 5427) << '\t' << in(36, 8192) << '\t' << in(978, 4077)
              << '\t' << in(23, 822) << '\t' << wind << '\t' << wind / 3 << '\t' << in(0, 50)
              << '\t' << in(0, 50) << '\t' << in(40, 600) + (in(0, 9) == 0 ? 4096 : 0) << '\t'
              << in(2900, 3400) << '\t';
            char t[16];
            std::snprintf(t, sizeof t, "%02d:%02d:%02d", s / 3600 % 24, s / 60 % 60, s % 60);
            f << t << "\r\n";
            if (n % 97 == 0)  // points, a bare point, a minus before the point
                f << n << "\t5000.5\t.5\t-.5\t300\t0.25\t10\t10\t10\t500\t3100\t" << t << "\r\n";
            if (n % 211 == 0) f << n << "\t5000\t100\r\n";                               // too few
            if (n % 307 == 0) f << "x\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t" << t << "\r\n";  // count
            if (n % 401 == 0)
                f << n << "\t12345678901234567\t1\t2\t3\t4\t5\t6\t7\t8\t9\t" << t << "\r\n";
        }
        f << "Recording ended at 05Oct30 04-30-00\r\n";
        files.push_back(path.string());
    }
    const auto path = dir / "NimbrelDD 05Mar27 03-10-00.txt";
    std::ofstream f(path, std::ios::binary);
    f << "EEPROM chips installed = 1\r\nPIC Sample Rate = 2 minutes\r\n\r\nCount\tHumid\tSoil\t"
         "Light\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\r\n";
    for (int n = 0; n < 400; ++n)
        f << n << '\t' << in(4617, 5427) << '\t' << in(36, 8192) << "\t2000\t300\t0\t0\t0\t0\t"
          << in(40, 600) << '\t' << in(2900, 3400) << "\t\r\n";
    files.push_back(path.string());
    return files;
}

TEST(ExportBytes, AFixtureAcrossSummerTimeExportsTheBytesPinnedBefore) {
    ZoneScope scope("Europe/Berlin");
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nimbrel-export-bytes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::string> files = writeFixture(dir);
    Calibration calibration;
    struct Form {
        ExportTimeForm form;
        std::uint64_t hash;
        size_t size;
    } forms[] = {{ExportTimeForm::Iso, 2427451354946788219ULL, 716754},
                 {ExportTimeForm::Spreadsheet, 6568194870937054205ULL, 677886}};
    for (const Form& f : forms) {
        std::string table;
        ExportJob job{files, {}, calibration, StationData{}, {}, {}, f.form};
        job.write = [&](std::string_view text) { table.append(text); };
        job.problem = [](const std::string&) {};
        exportCsv(job);
        // The present columns as they were; the derived readings' columns after them.
        const std::string columns = derivedCsvColumns();
        const size_t derived = static_cast<size_t>(std::count(columns.begin(), columns.end(), ','));
        ASSERT_EQ(table.substr(0, table.find("\r\n")), CsvHeader + columns);
        table = test::withoutDerivedColumns(table, derived);
        EXPECT_EQ(fnv(table), f.hash) << "size " << table.size();
        EXPECT_EQ(table.size(), f.size);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nimbrel
