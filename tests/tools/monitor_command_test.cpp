// nimbrel-tools monitor on the built-in simulated unit: a header, then one line per poll with the
// thirteen texts of the main window.
#include "support/settings_test_fixture.h"
#include "unitsim/unit_sim_process.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(lines[0], "Humidity %\tSoil %\tLight %\tWater %\tTemperature C\tTemperature F\t"
                        "Pressure mB\tWind km/h\tWind mph\tDirection deg\tBeaufort force\tChill F\t"
                        "Chill C");
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 13u) << lines[i];
        EXPECT_EQ(fields[0].back(), '%');
        EXPECT_EQ(fields[4].back(), 'C');
        EXPECT_EQ(fields[5].back(), 'F');
        EXPECT_EQ(fields[6].substr(fields[6].size() - 2), "mB");
        EXPECT_NE(fields[7].find('.'), std::string::npos);  // km/h always with its tenths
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
    EXPECT_EQ(lines[0].rfind("Time\tHumidity %\t", 0), 0u) << lines[0];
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

TEST(MonitorTool, HelpExplainsTheColumnsAndTheBinding) {
    int status = -1;
    std::string out = run(std::string(NIMBREL_BUILD_DIR) + "/nimbrel-tools monitor --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("--count N"), std::string::npos);
    EXPECT_NE(out.find("--com1 PATH"), std::string::npos);
}

}  // namespace
