// End to end: nimbrel-tools record against nimbrel-unit-sim over a pseudo-terminal. The lines
// are the frames the simulator sent, in order and current; the LP file is the compilation of
// the LD file; SIGTERM ends the recording with trailer and LP file, SIGKILL leaves whole lines,
// and a unit that falls silent ends it as the link failure does.
#include "logdata/logdata_fixtures.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "unitsim/simulated_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace nimbrel {
namespace {

using test::Child;
using test::crlfLines;
using test::readFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;
constexpr std::uint32_t Seed = 7;
constexpr double FramePeriod = 0.024;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits (bounded) until `done` holds; the programs run on their own clocks.
template <class F> bool eventually(F done, double seconds = 20) {
    return test::eventually(done, seconds);
}

// The values an LD line carries for each frame the simulator sends, in the order sent.
std::vector<std::string> framesSent(size_t count) {
    unitsim::SimulatedUnit unit({.seed = Seed});
    std::vector<std::string> values;
    for (size_t k = 0; k < count; ++k) {
        auto f = unit.nextFrame();  // sync byte, then the 22 frame bytes
        std::string v;
        for (int i = 3; i < 23; i += 2)
            v += std::to_string(128 * f[static_cast<size_t>(i)] + f[static_cast<size_t>(i) + 1]) +
                 "\t";
        values.push_back(v);
    }
    return values;
}

// The data lines of an LD file (after its four header lines, before a trailer).
std::vector<std::string> dataLines(const std::vector<std::string>& lines) {
    std::vector<std::string> data;
    for (size_t i = 4; i < lines.size(); ++i)
        if (lines[i].rfind("Recording ended at ", 0) != 0) data.push_back(lines[i]);
    return data;
}

class RecordCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access((BuildDir + "/nimbrel-tools").c_str(), X_OK) != 0 ||
            ::access((BuildDir + "/nimbrel-unit-sim").c_str(), X_OK) != 0)
            GTEST_SKIP() << "programs not built";
        sim = Child::start({BuildDir + "/nimbrel-unit-sim", "--seed", std::to_string(Seed)});
        ASSERT_GT(sim.pid, 0);
        pty = sim.readLine();
        simStarted = now();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    }
    Child record(std::vector<std::string> extra) {
        std::vector<std::string> args = {
            BuildDir + "/nimbrel-tools", "record", "--com2", pty, "--folder",
            folder.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Child::start(args);
    }
    // The LD file once it holds `lines` data lines.
    std::string waitForLines(size_t lines) {
        std::string ld;
        eventually([&] {
            for (auto& e : std::filesystem::directory_iterator(folder.path()))
                if (e.path().filename().string().rfind("NimbrelLD ", 0) == 0)
                    ld = e.path().string();
            return !ld.empty() && crlfLines(readFile(ld)).size() >= 4 + lines;
        });
        return ld;
    }
    test::ScratchFolder folder;
    Child sim;
    std::string pty;
    double simStarted = 0;
};

TEST_F(RecordCommand,
       LinesAreTheFramesSentInOrderFromTheFirstCurrentOneAndTheLpIsTheirCompilation) {
    // Let the simulator stream for a while first: frames nobody read must not turn up.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const double recordStarted = now();
    Child tool = record({"--seconds", "3"});
    std::string out, err;
    ASSERT_EQ(tool.finish(out, err), 0) << err;
    const double recordEnded = now();

    const size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    const std::string ld = out.substr(0, nl);
    const std::string lp = out.substr(nl + 1, out.find('\n', nl + 1) - nl - 1);
    EXPECT_EQ(std::filesystem::path(ld).parent_path(), folder.path());
    EXPECT_EQ(std::filesystem::path(ld).filename().string().rfind("NimbrelLD ", 0), 0u) << ld;
    EXPECT_EQ(std::filesystem::path(lp).filename().string().rfind("NimbrelLP ", 0), 0u) << lp;

    const auto lines = crlfLines(readFile(ld));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Recording started at " +
                            std::filesystem::path(ld).filename().string().substr(10, 16));
    EXPECT_EQ(lines[1], "Rate = 0 secs (free run)");
    EXPECT_EQ(lines[2], "Live recording");
    EXPECT_EQ(lines[3],
              "Count\tHumid\tSoil\tLight\tWater\tWind0\tWind1\tWind2\tWind3\tTemp\tBarom\tTime");
    EXPECT_EQ(lines.back(),
              "Recording ended at " + std::filesystem::path(lp).filename().string().substr(10, 16));

    const auto data = dataLines(lines);
    ASSERT_GT(data.size(), 50u);  // about 40 a second at free run
    const auto sent =
        framesSent(static_cast<size_t>((recordEnded - simStarted) / FramePeriod) + 50);
    size_t next = 0;
    std::vector<size_t> index;
    for (size_t i = 0; i < data.size(); ++i) {
        const std::string& line = data[i];
        ASSERT_EQ(line.rfind(std::to_string(i) + "\t", 0), 0u) << line;
        const std::string values =
            line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t'));
        while (next < sent.size() && sent[next] != values)
            ++next;
        ASSERT_LT(next, sent.size())
            << "line " << i << " is no frame sent after the one before: " << line;
        index.push_back(next++);
    }
    // Frame k leaves the simulator no earlier than k frame periods after it started, so the
    // first line's frame was sent at most a few frames before the recording began.
    const double firstSentNoEarlierThan = simStarted + static_cast<double>(index[0]) * FramePeriod;
    EXPECT_GT(firstSentNoEarlierThan, recordStarted - 4 * FramePeriod)
        << "the first line is frame " << index[0] << ", a stale one";

    // The LP file is what the compile command makes of the LD file.
    Child compile = Child::start({BuildDir + "/nimbrel-tools", "compile", ld,
                                  (folder.path() / "compiled.txt").string(), "--folder",
                                  folder.path().string()});
    ASSERT_EQ(compile.finish(out, err), 0) << err;
    EXPECT_EQ(readFile(lp), readFile((folder.path() / "compiled.txt").string()));
}

TEST_F(RecordCommand, SigtermEndsTheRecordingWithTrailerAndLp) {
    Child tool = record({"--rate", "5  secs"});
    const std::string ld = waitForLines(1);  // a line after 5 seconds
    ASSERT_FALSE(ld.empty());
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 0) << err;
    const auto lines = crlfLines(readFile(ld));
    EXPECT_EQ(lines[1], "Rate 5  secs");
    EXPECT_EQ(lines.back().rfind("Recording ended at ", 0), 0u) << lines.back();
    const std::string lp = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
    ASSERT_TRUE(std::filesystem::exists(lp)) << out;
    EXPECT_EQ(crlfLines(readFile(lp)).size(), 4 + dataLines(lines).size());
}

TEST_F(RecordCommand, SigkillLeavesAnLdFileOfWholeLines) {
    Child tool = record({});
    const std::string ld = waitForLines(30);
    ASSERT_FALSE(ld.empty());
    ::kill(tool.pid, SIGKILL);
    std::string out, err;
    tool.finish(out, err);
    const std::string all = readFile(ld);
    ASSERT_EQ(all.substr(all.size() - 2), "\r\n");
    const auto data = dataLines(crlfLines(all));
    ASSERT_GE(data.size(), 30u);
    for (const std::string& line : data)
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 11) << line;
    EXPECT_EQ(test::filesIn(folder.path()).size(), 1u);  // no LP file
}

TEST_F(RecordCommand, AUnitThatFallsSilentEndsItAsTheLinkFailureDoes) {
    Child tool = record({});
    const std::string ld = waitForLines(10);
    ASSERT_FALSE(ld.empty());
    ::kill(sim.pid, SIGSTOP);
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 1);
    ::kill(sim.pid, SIGCONT);
    EXPECT_EQ(err.rfind("Serial link via Com Port 2F8h failed at ", 0), 0u) << err;
    const std::string all = readFile(ld);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    EXPECT_EQ(all.find("Recording ended"), std::string::npos);
    EXPECT_EQ(test::filesIn(folder.path()).size(), 1u);  // no LP file
    EXPECT_EQ(out.find("NimbrelLP"), std::string::npos);
}

TEST_F(RecordCommand, KeepGoingRidesOutAUnitThatStopsAndStartsAgain) {
    Child tool = record({"--keep-going"});
    ASSERT_FALSE(waitForLines(10).empty());
    ::kill(sim.pid, SIGSTOP);
    ASSERT_TRUE(tool.errorShows("Serial link via Com Port 2F8h failed at ")) << tool.errSoFar;
    ::kill(sim.pid, SIGCONT);
    ASSERT_TRUE(tool.errorShows("Serial link via Com Port 2F8h back at ")) << tool.errSoFar;
    ASSERT_TRUE(eventually([&] {
        auto names = test::filesIn(folder.path());
        std::sort(names.begin(), names.end());
        return names.size() == 3 &&
               dataLines(crlfLines(readFile((folder.path() / names[1]).string()))).size() > 60;
    }));
    ::kill(tool.pid, SIGTERM);
    std::string out, err;
    EXPECT_EQ(tool.finish(out, err), 0) << err;
    err = tool.errSoFar + err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // lost, back: no more
    auto names = test::filesIn(folder.path());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 4u) << out;  // two recordings, each with its trailer and LP file
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    for (const std::string& n : names) {
        if (n.rfind("NimbrelLD ", 0) != 0) continue;
        const auto lines = crlfLines(readFile((folder.path() / n).string()));
        EXPECT_GT(dataLines(lines).size(), 0u) << n;
        EXPECT_EQ(lines.back().rfind("Recording ended at ", 0), 0u) << n;
    }
}

TEST_F(RecordCommand, ARateThatIsNoEntryOfTheListIsRefused) {
    std::string out, err;
    EXPECT_EQ(record({"--rate", "7 secs"}).finish(out, err), 2);
    EXPECT_NE(err.find("\"5 secs\""), std::string::npos) << err;  // the entries are listed
    EXPECT_TRUE(test::filesIn(folder.path()).empty());
    EXPECT_EQ(record({"--seconds", "soon"}).finish(out, err), 2);
    EXPECT_EQ(Child::start({BuildDir + "/nimbrel-tools", "record", "--help"}).finish(out, err), 0);
    EXPECT_NE(out.find("--seconds N"), std::string::npos);
    EXPECT_NE(out.find("--com1"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel
