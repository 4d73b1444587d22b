// nimbrel-tools as users run it, where they slip: a serial device another program holds, a FIFO
// where a file is read, an output that is one of the inputs, and the command line's misuses. Each
// ends at once with one clear line (the tools run under timeout(1), so a hang fails the test
// instead of stopping it) and leaves every input byte for byte as it was.
#include "logdata/logdata_fixtures.h"
#include "platform/device_lock.h"
#include "support/child_process.h"
#include "support/settings_test_fixture.h"
#include "unitsim/unit_sim_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Ran;
using test::readFile;

const std::string BuildDir = NIMBREL_BUILD_DIR;
const std::string Tools = BuildDir + "/nimbrel-tools";
const std::string SettingsName = "NimbrelSettings.txt";

const char* const LiveD =
    "Recording started at 03Jul05 14-30-59\r\nRate = 0 secs (free run)\r\n"
    "Live recording\r\nCount\r\n0\t0\t0\t0\t0\t0\t0\t0\t0\t100\t0\t12:00:00\r\n";

class ToolGuards : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(Tools.c_str(), X_OK) != 0) GTEST_SKIP() << "nimbrel-tools not built";
    }
    // The tool with `args`, working in the scratch folder, stopped after 30 s if it hangs.
    Ran tool(std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/timeout", "30", Tools};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--folder", here()});
        return test::runToEnd(argv);
    }
    std::string here() const { return folder.path().string(); }
    std::string at(const std::string& name) const { return here() + "/" + name; }
    test::InEmptyFolder folder;
};

// A pseudo-terminal held the way the program holds a serial device, by this test's process.
struct HeldPty {
    HeldPty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        held.open(path, O_RDWR);
    }
    ~HeldPty() {
        held.close();
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    int master = -1, slave = -1;
    std::string path;
    HeldDevice held;
};

TEST_F(ToolGuards, ADeviceAnotherProgramHoldsIsRefusedWithTheDeviceAndItsHolderNamed) {
    HeldPty pty;
    ASSERT_GE(pty.held.fd(), 0) << pty.path;
    const std::string holder = "(process " + std::to_string(::getpid()) + ")";
    struct Case {
        std::vector<std::string> args;
    } cases[] = {{{"monitor", "--count", "1", "--device", pty.path}},
                 {{"record", "--seconds", "30", "--device", pty.path}},
                 {{"record", "--keep-going", "--seconds", "30", "--device", pty.path}},
                 {{"download", "--device", pty.path}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Ran r = tool(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(pty.path + " is in use by another program " + holder),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("NimbrelLD"), std::string::npos) << r.out;
    }
    // Nothing was made but the download's working file, made before the port is opened and
    // holding no block: no D file of a recording, no D or P file of a download.
    for (const std::string& n : test::filesIn(folder.path()))
        EXPECT_EQ(n.rfind("Nimbrel", 0), std::string::npos) << n;
    EXPECT_EQ(readFile(at("store.txt")), "");
}

TEST_F(ToolGuards, AFifoAtTheSettingsFileEndsEveryToolAtOnceWithItsName) {
    test::writeBytes(at("NimbrelLD 03Jul05 14-30-59.txt"), LiveD);
    ASSERT_EQ(::mkfifo(at("NimbrelSettings.txt").c_str(), 0644), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"monitor", "--simulate", "--count", "1"},
        {"record", "--simulate", "--seconds", "1"},
        {"download", "--simulate"},
        {"compile", at("NimbrelLD 03Jul05 14-30-59.txt")},
        {"export", at("NimbrelLD 03Jul05 14-30-59.txt")}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const Ran r = tool(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(at("NimbrelSettings.txt") + " is a FIFO, not a plain file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
    }
    EXPECT_EQ(test::filesIn(folder.path()),
              (std::vector<std::string>{"NimbrelLD 03Jul05 14-30-59.txt", "NimbrelSettings.txt"}));
}

TEST_F(ToolGuards, AFifoNamedOnTheCommandLineIsNamedAsOne) {
    ASSERT_EQ(::mkfifo(at("NimbrelLD fifo.txt").c_str(), 0644), 0);
    for (const char* command : {"compile", "export"}) {
        SCOPED_TRACE(command);
        const Ran r = tool({command, at("NimbrelLD fifo.txt")});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(at("NimbrelLD fifo.txt")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" is a FIFO, not a plain file"), std::string::npos) << r.err;
    }
}

TEST_F(ToolGuards, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string d = at("NimbrelLD 03Jul05 14-30-59.txt");
    test::writeBytes(d, LiveD);
    fs::create_symlink(d, at("link.txt"));
    fs::create_hard_link(d, at("hard.txt"));
    fs::create_directory(at("sub"));
    // The same file however it is spelled: as given, through ./ and .., a link, a hard link.
    const std::vector<std::string> spellings = {d, here() + "/./NimbrelLD 03Jul05 14-30-59.txt",
                                                here() + "/sub/../NimbrelLD 03Jul05 14-30-59.txt",
                                                at("link.txt"), at("hard.txt")};
    for (const std::string& out : spellings) {
        SCOPED_TRACE(out);
        Ran r = tool({"compile", d, out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("is the D file itself"), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        r = tool({"export", d, "--out", out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--out"), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_EQ(readFile(d), LiveD);
    }
    EXPECT_EQ(test::filesIn(folder.path()),
              (std::vector<std::string>{"NimbrelLD 03Jul05 14-30-59.txt", "hard.txt", "link.txt",
                                        "sub"}));
    // The settings file the compilation reads is an input too.
    test::writeBytes(at(SettingsName), "");
    fs::create_symlink(at(SettingsName), at("settings-link.txt"));
    for (const std::string& out : {at(SettingsName), at("settings-link.txt")}) {
        SCOPED_TRACE(out);
        const Ran r = tool({"compile", d, out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("is the settings file itself; nothing was written"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_EQ(readFile(at(SettingsName)), "");
    }
}

// Every misuse is one line naming the option, and exit status 2; nothing is written.
TEST_F(ToolGuards, EachMisuseIsOneLineNamingTheOption) {
    const std::string d = at("NimbrelLD 03Jul05 14-30-59.txt");
    test::writeBytes(d, LiveD);
    test::writeBytes(at("mylog.txt"), LiveD);
    struct Case {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"monitor", "--simulate", "--count", "-1"}, "--count"},
        {{"monitor", "--simulate", "--count", "0"}, "--count"},
        {{"monitor", "--simulate", "--count", "abc"}, "--count"},
        {{"monitor", "--simulate", "--count", "3x"}, "--count"},
        {{"monitor", "--simulate", "--count", " 3"}, "--count"},
        {{"monitor", "--simulate", "--count"}, "--count"},
        {{"monitor", "--simulate", "--colour"}, "--colour"},
        {{"monitor", "--device"}, "--device"},
        {{"monitor", "--simulate", "--device", "/dev/ttyS0"}, "--device"},
        {{"record", "--simulate", "--seconds", "-1"}, "--seconds"},
        {{"record", "--simulate", "--seconds", "ten"}, "--seconds"},
        {{"record", "--simulate", "--seconds", "1e999"}, "--seconds"},
        {{"record", "--simulate", "--seconds"}, "--seconds"},
        {{"record", "--simulate", "--mqtt-user", "me"}, "--mqtt-user"},
        {{"record", "--simulate", "--mqtt", "::1:1883"}, "--mqtt"},
        {{"record", "--simulate", "--seconds", "1", "--rate", "7 secs"}, "7 secs"},
        {{"download", "--simulate", "--port", "3"}, "--port"},
        {{"export", d, "--from", "2003-07-06", "--to", "2003-07-05"}, "--from"},
        {{"export", d, "--from", "yesterday"}, "--from"},
        {{"compile", at("mylog.txt")}, "mylog.txt"},
        {{"compile", "/etc/passwd"}, "/etc/passwd"},
        {{"compile", d, "--out"}, "--out"},
        {{"archive", "summary", "--day", "--year"}, "--year"},
        {{"archive", "export", "--from", "yesterday"}, "--from"},
        {{"archive", "import"}, "import"},
        {{"archive", "check", "--csv"}, "--csv"},
        {{"archive", "vacuum"}, "vacuum"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const Ran r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.errLines(), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(test::filesIn(folder.path()),
              (std::vector<std::string>{"NimbrelLD 03Jul05 14-30-59.txt", "mylog.txt"}));
    EXPECT_EQ(readFile(at("mylog.txt")), LiveD);
}

TEST_F(ToolGuards, ARateEntryMatchesWhateverItsBlanks) {
    for (const char* rate : {"5 secs", "5  secs", " 5   secs "}) {
        SCOPED_TRACE(rate);
        const Ran r = tool({"record", "--simulate", "--seconds", "0", "--rate", rate});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// --device polls that device whatever COM port the settings file selects.
TEST_F(ToolGuards, DevicePollsThatDeviceWhicheverPortTheSettingsSelect) {
    std::string settings = test::firstStartSettings();
    settings.replace(settings.find("&h2F8"), 5, "&h3F8");  // COM1
    test::writeBytes(at("NimbrelSettings.txt"), settings);
    unitsim::UnitSimProcess sim(BuildDir + "/nimbrel-unit-sim", {"--seed", "5"});
    const Ran r = tool({"monitor", "--count", "2", "--no-average", "--com1", here() + "/none",
                        "--device", sim.devicePath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}

TEST_F(ToolGuards, OutputThatCannotBeWrittenWholeExitsWithOne) {
    Child c = Child::start({"/bin/sh", "-c",
                            "exec /usr/bin/timeout 30 '" + Tools +
                                "' monitor --simulate --count 2 --no-average --folder '" + here() +
                                "' >/dev/full"});
    std::string out, err;
    EXPECT_EQ(c.finish(out, err), 1);
    EXPECT_NE(err.find("standard output"), std::string::npos) << err;
}

TEST_F(ToolGuards, HelpSaysWhereRelativePathsAreTakenFromAndHowThePortsBind) {
    for (const char* command : {"compile", "export"}) {
        Ran r = tool({command, "--help"});
        std::replace(r.out.begin(), r.out.end(), '\n', ' ');
        EXPECT_NE(r.out.find("taken from the folder the command is started in"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("taken from the program folder"), std::string::npos) << r.out;
    }
    for (const char* command : {"monitor", "record", "download"}) {
        const Ran r = tool({command, "--help"});
        EXPECT_NE(r.out.find("--device PATH"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("when the settings file selects COM1"), std::string::npos) << r.out;
    }
}

// A writer killed between its write and its rename leaves a partial file; the next start removes
// those of the program's own files whose writer is gone, and leaves a live writer's.
TEST_F(ToolGuards, AStartRemovesThePartialFilesOfAKilledWriter) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    const std::string leftSettings = ".NimbrelSettings.txt.partial-" + dead + "-0123456789abcdef";
    const std::string leftP =
        ".NimbrelLP 03Jul05 14-30-59.txt.partial-" + dead + "-00112233445566ff";
    const std::string writing = ".NimbrelSettings.txt.partial-" + alive + "-fedcba9876543210";
    for (const std::string& n : {leftSettings, leftP, writing})
        test::writeBytes(at(n), "half");
    const Ran r = tool({"monitor", "--simulate", "--count", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(at(leftSettings)));
    EXPECT_FALSE(fs::exists(at(leftP)));
    EXPECT_EQ(readFile(at(writing)), "half");
}

}  // namespace
}  // namespace nimbrel
