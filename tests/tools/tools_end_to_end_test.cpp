// End to end: nimbrel-tools compile, and nimbrel-tools download against nimbrel-unit-sim over a
// pseudo-terminal.
#include "logdata/logdata_fixtures.h"
#include "support/child_process.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <pty.h>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::Child;
using test::crlfLines;
using test::readFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;

bool built(const std::string& name) {
    return ::access((BuildDir + "/" + name).c_str(), X_OK) == 0;
}

class ToolsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!built("nimbrel-tools") || !built("nimbrel-unit-sim"))
            GTEST_SKIP() << "programs not built";
    }
    test::ScratchFolder folder;
};

TEST_F(ToolsEndToEnd, EdLinesAreTheSimulatorsRecordsInTimeOrder) {
    // --frame-ms 1 runs the simulated line faster than 9600 baud, so 256 blocks take seconds.
    Child sim = Child::start(
        {BuildDir + "/nimbrel-unit-sim", "--chips", "2", "--position", "200", "--frame-ms", "1"});
    ASSERT_GT(sim.pid, 0);
    const std::string pty = sim.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    Child tool = Child::start({BuildDir + "/nimbrel-tools", "download", "--port", "1", "--com1",
                               pty, "--folder", folder.path().string()});
    ASSERT_GT(tool.pid, 0);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    sim.stop();

    const size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The full paths of the two files.
    const std::filesystem::path ed = out.substr(0, nl);
    const std::filesystem::path ep = out.substr(nl + 1, out.size() - nl - 2);
    EXPECT_EQ(ed.parent_path(), folder.path());
    EXPECT_EQ(ed.filename().string().rfind("NimbrelED ", 0), 0u);
    EXPECT_EQ(ep, folder.path() / ("NimbrelEP " + ed.filename().string().substr(10)));
    EXPECT_EQ(err, "");  // not on a terminal: no progress

    unitsim::SimulatedUnit unit({.seed = 1, .chips = 2, .position = 200, .rate = 4});
    auto d = crlfLines(readFile(ed));
    ASSERT_EQ(d.size(), 4u + unit.recordCount());
    EXPECT_EQ(d[0], "EEPROM chips installed = 2");
    EXPECT_EQ(d[1], "PIC Sample Rate = 5 minutes");
    for (int i = 0; i < unit.recordCount(); ++i) {
        int k = (unit.oldestRecord() + i) % unit.recordCount();
        std::string line = std::to_string(k + 1) + "\t";
        for (int v : unit.eepromRecord(k))
            line += std::to_string(v) + "\t";
        ASSERT_EQ(d[4 + i], line) << i;
    }
    EXPECT_EQ(crlfLines(readFile(ep)).size(), d.size());
    EXPECT_EQ(readFile("store.txt").size(), 256u * 260);
    EXPECT_EQ(crlfLines(readFile("store1.txt")).size(), 10u);
    EXPECT_EQ(crlfLines(readFile("store2.txt")).size(), 3266u);
}

TEST_F(ToolsEndToEnd, OnATerminalTheDownloadShowsItsProgress) {
    Child sim = Child::start(
        {BuildDir + "/nimbrel-unit-sim", "--chips", "2", "--position", "200", "--frame-ms", "1"});
    const std::string pty = sim.readLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Child tool = Child::start({BuildDir + "/nimbrel-tools", "download", "--port", "1", "--com1",
                               pty, "--folder", folder.path().string()},
                              slave);
    ::close(slave);
    std::string terminal;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0)  // ends when the tool has closed it
        terminal.append(buf, static_cast<size_t>(n));
    ::close(master);
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << terminal;
    for (const char* shown : {"chip 1 of 2, block 1 of 128", "chip 1 of 2, block 128 of 128",
                              "chip 2 of 2, block 64 of 128", "chip 2 of 2, block 128 of 128",
                              "Outputting data to NimbrelEP "})
        EXPECT_NE(terminal.find(shown), std::string::npos) << shown << " in " << terminal;
    EXPECT_EQ(terminal.find("chip 3"), std::string::npos);
    EXPECT_EQ(terminal.back(), '\n');
}

TEST_F(ToolsEndToEnd, APortThatCannotBeOpenedFailsWithNoDataFiles) {
    Child tool = Child::start({BuildDir + "/nimbrel-tools", "download", "--port", "2", "--com2",
                               "/dev/nimbrel-no-such-port", "--folder", folder.path().string()});
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 1);
    EXPECT_NE(err.find("/dev/nimbrel-no-such-port"), std::string::npos) << err;
    EXPECT_NE(err.find("The download has been aborted."), std::string::npos) << err;
    EXPECT_EQ(out, "");
    // No D or P file: only the working file, made before the port is opened, and empty.
    EXPECT_EQ(test::filesIn(folder.path()), std::vector<std::string>{"store.txt"});
    EXPECT_EQ(readFile((folder.path() / "store.txt").string()), "");
}

TEST_F(ToolsEndToEnd, CompileToolUsesTheSettingsCalibrationAndTheRevisedName) {
    const std::string d =
        "Recording started at 03Jul05 14-30-59\r\nRate = 0 secs (free run)\r\n"
        "Live recording\r\nCount\r\n0\t0\t0\t0\t0\t0\t0\t0\t0\t100\t0\t12:00:00\r\n";
    test::writeFile("NimbrelLD 03Jul05 14-30-59.txt", d);
    auto run = [&](std::vector<std::string> extra, std::string& out, std::string& err) {
        std::vector<std::string> args = {BuildDir + "/nimbrel-tools", "compile"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--folder", folder.path().string()});
        return Child::start(args).finish(out, err);
    };
    std::string out, err;
    // No settings file: the default calibration gives 100 / 20 = 5.0 C.
    ASSERT_EQ(run({"NimbrelLD 03Jul05 14-30-59.txt"}, out, err), 0) << err;
    EXPECT_EQ(out, "NimbrelLP R 03Jul05 14-30-59.txt\n");
    auto p = crlfLines(readFile("NimbrelLP R 03Jul05 14-30-59.txt"));
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[4], "0\t0\t0\t0\t0\t5.0\t0\t0\t0\t0\t0.0\t0\t");

    // A temperature row of 2 / 20 in the settings file gives 10.0 C.
    std::string settings =
        "1533\t1209\t0\t0\t95\r\n2000\t0024\t0\t0\t95\r\n0FED\t03D2\t0\t0\t95\r\n"
        "0336\t0017\t0\t0\t95\r\n2\t20\t0\t0\t95\r\n8\t7\t-538\t0\t95\r\n"
        "0\r\n0\r\n22.9C\r\n&h3F8\r\n/\r\n\r\n\r\n\r\n\r\n\r\n1\r\n0 secs (free run)\r\n";
    test::writeFile("NimbrelSettings.txt", settings);
    ASSERT_EQ(run({"NimbrelLD 03Jul05 14-30-59.txt", "chosen P.txt"}, out, err), 0) << err;
    EXPECT_EQ(out, "chosen P.txt\n");
    EXPECT_EQ(crlfLines(readFile("chosen P.txt"))[4], "0\t0\t0\t0\t0\t10.0\t0\t0\t0\t0\t0.0\t0\t");

    // A missing D file: its number and description, status 1, no P file.
    EXPECT_EQ(run({"NimbrelLD missing.txt"}, out, err), 1);
    EXPECT_NE(err.find("53"), std::string::npos) << err;
    EXPECT_NE(err.find("File not found"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "NimbrelLP R missing.txt"));
}

}  // namespace
}  // namespace nimbrel
