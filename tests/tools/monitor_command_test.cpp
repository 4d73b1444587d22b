// nimbrel-tools monitor on the built-in simulated unit: a header, then one line per poll with the
// thirteen texts of the main window.
#include "station/weather_formulas.h"
#include "support/settings_test_fixture.h"
#include "unitsim/unit_sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    status = pclose(f);
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

TEST(MonitorTool, PrintsOneLineOfDisplayTextsPerPoll) {
    int status = -1;
    std::string out =
        run(std::string(NIMBREL_BUILD_DIR) +
                "/nimbrel-tools monitor --simulate --count 3 --no-average --folder /tmp",
            status);
    EXPECT_EQ(status, 0);
    auto lines = split(out, '\n');
    ASSERT_EQ(lines.size(), 4u) << out;
    // The export's names; chill in C then F, as the temperature.
    EXPECT_EQ(lines[0], "humidity_pct\tsoil_pct\tlight_pct\twater_pct\ttemperature_c\t"
                        "temperature_f\tpressure_mb\twind_kph\twind_mph\twind_direction_deg\t"
                        "beaufort\tchill_c\tchill_f");
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 13u) << lines[i];
        EXPECT_EQ(fields[0].back(), '%');
        EXPECT_EQ(fields[4].back(), 'C');
        EXPECT_EQ(fields[5].back(), 'F');
        EXPECT_EQ(fields[6].substr(fields[6].size() - 2), "mB");
        EXPECT_NE(fields[7].find('.'), std::string::npos);  // km/h always with its tenths
        EXPECT_EQ(fields[11].back(), 'C');
        EXPECT_EQ(fields[12].back(), 'F');
    }
}

// The port of the settings file moves all of its registers: a unit on COM1 is read through COM1's
// status register, with nothing on COM2.
TEST(MonitorTool, PollsThePortTheSettingsFileNames) {
    nimbrel::test::InEmptyFolder folder;
    std::string file = nimbrel::test::firstStartSettings();
    file.replace(file.find("&h2F8"), 5, "&h3F8");
    nimbrel::test::writeBytes("NimbrelSettings.txt", file);
    nimbrel::unitsim::UnitSimProcess sim(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim",
                                         {"--seed", "5"});
    int status = -1;
    std::string out =
        run(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-tools monitor --com1 '" + sim.devicePath() +
                "' --com2 '" + folder.path().string() +
                "/no-device' --count 2 --no-average --folder '" + folder.path().string() + "'",
            status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(split(out, '\n').size(), 3u) << out;
}

// Averaged, the lines begin once the rings hold only received frames (no pressure climbing from
// 449 mB); --time puts the poll's time first.
TEST(MonitorTool, AveragedLinesBeginWithFullRingsAndTheTimeComesFirst) {
    nimbrel::test::InEmptyFolder folder;
    nimbrel::unitsim::UnitSimProcess sim(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-unit-sim",
                                         {"--seed", "5"});
    int status = -1;
    std::string out =
        run(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-tools monitor --com2 '" + sim.devicePath() +
                "' --count 4 --time --folder '" + folder.path().string() + "'",
            status);
    EXPECT_EQ(status, 0) << out;
    auto lines = split(out, '\n');
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0].rfind("time\thumidity_pct\t", 0), 0u) << lines[0];
    std::vector<int> pressures;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 14u) << lines[i];
        EXPECT_TRUE(std::regex_match(fields[0],
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
            << fields[0];
        pressures.push_back(std::stoi(fields[7]));
    }
    // The simulated pressure drifts slowly: full rings give the same few millibars each poll.
    for (int mb : pressures) {
        EXPECT_GT(mb, 950) << out;
        EXPECT_LE(std::abs(mb - pressures[0]), 2) << out;
    }
}

// --csv: the export's columns, numbers without units, as pandas reads them with no options; each
// column holds its own quantity (F beside C, mph beside km/h, in the export's order).
TEST(MonitorTool, CsvIsReadByPandasAsTheExportsColumns) {
    nimbrel::test::InEmptyFolder folder;
    int status = -1;
    std::string csv = run(std::string(NIMBREL_BUILD_DIR) +
                              "/nimbrel-tools monitor --simulate --count 20 --csv --folder '" +
                              folder.path().string() + "'",
                          status);
    ASSERT_EQ(status, 0) << csv;
    nimbrel::test::writeBytes("monitor.csv", csv);
    const char* const script = R"(
import pandas as pd
columns = ["time", "humidity_pct", "soil_pct", "light_pct", "water_pct", "temperature_c",
           "temperature_f", "pressure_mb", "wind_kph", "wind_mph", "wind_direction_deg",
           "beaufort", "chill_c", "chill_f", "rain_flag"]
t = pd.read_csv("monitor.csv")
assert list(t.columns) == columns, list(t.columns)
assert len(t) == 20, len(t)
for c in columns[1:]:
    assert pd.api.types.is_numeric_dtype(t[c]), (c, t[c].dtype)
assert pd.to_datetime(t["time"], utc=True).notna().all()
assert set(t["rain_flag"]) <= {0, 1}
for c, f in (("temperature_c", "temperature_f"), ("chill_c", "chill_f")):
    assert ((t[c] * 9 / 5 + 32 - t[f]).abs() <= 0.2).all(), t[[c, f]]
assert ((t["wind_kph"] / 1.609344 - t["wind_mph"]).abs() <= 0.2).all(), t[["wind_kph", "wind_mph"]]
assert t["pressure_mb"].between(900, 1100).all(), t["pressure_mb"]
assert t["wind_direction_deg"].between(0, 360).all()
print("ok")
)";
    nimbrel::test::writeBytes("read.py", script);
    EXPECT_EQ(run("/usr/bin/python3 read.py 2>&1", status), "ok\n") << csv;
    EXPECT_EQ(status, 0);
}

// --derived: the derived readings after the columns, as the station reckons them from the texts
// shown (dew point and heat index from the temperature and humidity of the same line), the day's
// totals never falling; the columns before them as without it.
TEST(MonitorTool, DerivedReadingsFollowTheColumns) {
    const std::string derived = "dew_point_c,heat_index_c,apparent_temperature_c,humidex,"
                                "pressure_tendency_mb,pressure_tendency,wind_run_km,rain_minutes";
    for (const bool csv : {false, true}) {
        int status = -1;
        std::string out = run(std::string(NIMBREL_BUILD_DIR) +
                                  "/nimbrel-tools monitor --simulate --count 5 --derived" +
                                  (csv ? " --csv" : "") + " --folder /tmp",
                              status);
        ASSERT_EQ(status, 0) << out;
        const char sep = csv ? ',' : '\t';
        auto lines = split(out, '\n');
        ASSERT_EQ(lines.size(), 6u) << out;
        std::string header = csv ? "time,humidity_pct,soil_pct,light_pct,water_pct,"
                                   "temperature_c,temperature_f,pressure_mb,wind_kph,wind_mph,"
                                   "wind_direction_deg,beaufort,chill_c,chill_f,rain_flag,"
                                 : "humidity_pct\tsoil_pct\tlight_pct\twater_pct\ttemperature_c\t"
                                   "temperature_f\tpressure_mb\twind_kph\twind_mph\t"
                                   "wind_direction_deg\tbeaufort\tchill_c\tchill_f\t";
        std::string names = derived;
        std::replace(names.begin(), names.end(), ',', sep);
        EXPECT_EQ(lines[0], header + names);
        const size_t first = csv ? 15 : 13;  // the first derived field
        double windRun = 0, rain = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            auto f = split(lines[i], sep);
            ASSERT_EQ(f.size(), first + 8) << lines[i];
            const double humidity = std::stod(f[csv ? 1 : 0]);
            const double temperature = std::stod(f[csv ? 5 : 4]);
            EXPECT_NEAR(std::stod(f[first]), nimbrel::dewPointC(temperature, humidity), 0.051)
                << lines[i];
            EXPECT_NEAR(std::stod(f[first + 1]), nimbrel::heatIndexC(temperature, humidity), 0.051)
                << lines[i];
            // Five polls are not three hours: no tendency yet.
            EXPECT_EQ(f[first + 4], "") << lines[i];
            EXPECT_EQ(f[first + 5], "") << lines[i];
            EXPECT_GE(std::stod(f[first + 6]), windRun) << lines[i];
            EXPECT_GE(std::stod(f[first + 7]), rain) << lines[i];
            windRun = std::stod(f[first + 6]);
            rain = std::stod(f[first + 7]);
        }
    }
}

TEST(MonitorTool, HelpExplainsTheColumnsAndTheBinding) {
    int status = -1;
    std::string out = run(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-tools monitor --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("--count N"), std::string::npos);
    EXPECT_NE(out.find("--csv"), std::string::npos);
    EXPECT_NE(out.find("--com1 PATH"), std::string::npos);
}

}  // namespace
