// An alarm's command: started without a shell with its arguments as written and the alarm in its
// environment, one run per rule at a time, ended at its time limit on the clock while the other
// rules' commands run, its status and first lines reported, a command that cannot run one line.
#include "logdata/export_time.h"
#include "logdata/logdata_fixtures.h"
#include "service/alarm_command.h"
#include "service/alarm_engine.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace nimbrel {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// A clock the test moves while the commands' thread reads it.
class SharedClock : public Clock {
  public:
    LocalTime now() const override { return {2003, 7, 5, 14, 30, 59}; }
    double elapsedSeconds() const override { return elapsed_; }
    // This is a load followed by a store, not one atomic step. It loses nothing as long as a
    // single thread advances the clock, which here is the test's; the atomic member lets the
    // commands' thread read at the same time.
    void advance(double s) { elapsed_ = elapsed_ + s; }

  private:
    std::atomic<double> elapsed_{1000};
};

// The reports, safe from the commands' thread.
class Reports {
  public:
    // The function returned keeps a pointer to this object, so the Reports must outlive the
    // AlarmCommands that calls it. The tests declare it first, and it is therefore destroyed last.
    AlarmCommands::Report sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        };
    }
    // A copy is returned under the lock, so the caller can go through it while the commands'
    // thread adds more lines.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Waits for a child process's doing, with a generous bound.
template <class Condition> bool eventually(Condition c) {
    // The waiting is in real time and leaves SharedClock alone, so no command reaches its time
    // limit merely because a test waits.
    return test::eventually(c, 20, std::chrono::milliseconds(10));
}

// The path is absolute and appears as such in the report lines. The mode gives the execute
// permission, without which the script could not be started directly.
std::string script(const std::string& name, const std::string& body) {
    const std::string path = (std::filesystem::current_path() / name).string();
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// The alarm's time of 6:10 differs from the 14:30:59 that SharedClock gives, so a mix-up of the
// two would show in the environment. All runs share the name "frost"; the reports are told apart
// by the command's path.
AlarmRun runOf(std::size_t rule, const std::string& command, std::vector<std::string> args = {},
               const char* state = "on") {
    AlarmEvent e{rule, "frost", AlarmChange::On, "temperature_c", -1.5, {2003, 7, 5, 6, 10, 0}};
    if (std::string(state) == "off") e.change = AlarmChange::Off;
    return AlarmRun{rule, "frost", command, std::move(args), state, alarmEnvironment(e)};
}

// The variables are set before the commands object exists and removed once it is idle, so the
// environment does not change under a start. NIMBREL_STATE begins as "stale" and must arrive as
// "on", while the two secrets must not arrive at all.
TEST(AlarmCommand, ArgumentsAsWrittenAndTheAlarmInItsEnvironment) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    const std::string cmd =
        script("record", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > argv.txt\n"
                         "env | grep '^NIMBREL_' | sort > env.txt\n");
    // The station's secrets stay with it.
    ::setenv("NIMBREL_MQTT_PASSWORD", "secret", 1);
    ::setenv("NIMBREL_WU_KEY", "key", 1);
    ::setenv("NIMBREL_STATE", "stale", 1);
    AlarmCommands commands(clock, reports.sink());
    // A shell would act on the first three arguments and create the file "spliced". The empty
    // fourth must arrive as an argument of its own, which the script prints as "[]".
    commands.run(runOf(0, cmd, {"a b; touch spliced", "$(touch spliced)", "`touch spliced`", ""}));
    ASSERT_TRUE(eventually([&] { return commands.idle(); }));
    for (const char* name : {"NIMBREL_MQTT_PASSWORD", "NIMBREL_WU_KEY", "NIMBREL_STATE"})
        ::unsetenv(name);
    EXPECT_EQ(readFile("argv.txt"), "[a b; touch spliced]\n[$(touch spliced)]\n[`touch spliced`]\n"
                                    "[]\n");
    EXPECT_FALSE(std::filesystem::exists("spliced")) << "nothing ran in a shell";
    EXPECT_EQ(readFile("env.txt"), "NIMBREL_ALARM=frost\n"
                                   "NIMBREL_READING=temperature_c\n"
                                   "NIMBREL_STATE=on\n"
                                   "NIMBREL_TIME=" +
                                       isoTimeText({2003, 7, 5, 6, 10, 0}) +
                                       "\n"
                                       "NIMBREL_VALUE=-1.5\n");
    EXPECT_TRUE(reports.has("alarm frost: " + cmd + " (on) exited with status 0"));
}

TEST(AlarmCommand, ItsExitStatusAndFirstLinesReported) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    const std::string cmd = script("talk", "for i in 1 2 3 4 5 6 7; do echo \"line $i\"; done\n"
                                           "echo oops >&2; exit 3\n");
    AlarmCommands commands(clock, reports.sink());
    commands.run(runOf(0, cmd));
    ASSERT_TRUE(eventually([&] { return commands.idle(); }));
    const std::string n = "alarm frost: " + cmd + " (on)";
    EXPECT_EQ(reports.lines(),
              (std::vector<std::string>{n + " exited with status 3", n + ": line 1", n + ": line 2",
                                        n + ": line 3", n + ": line 4", n + ": line 5"}));
}

// The first command does not exist, and the second is a file without execute permission, so the
// system gives a different reason for each. They belong to different rules, so neither waits for
// the other.
TEST(AlarmCommand, ACommandThatCannotRunIsOneLine) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    writeFile("plain", "not a program\n");
    const std::string plain = (std::filesystem::current_path() / "plain").string();
    AlarmCommands commands(clock, reports.sink());
    commands.run(runOf(0, "/nonexistent/tell"));
    commands.run(runOf(1, plain));
    ASSERT_TRUE(eventually([&] { return commands.idle() && reports.lines().size() == 2; }));
    EXPECT_TRUE(reports.has("alarm frost: cannot run /nonexistent/tell: No such file or directory"))
        << reports.lines()[0];
    EXPECT_TRUE(reports.has("alarm frost: cannot run " + plain + ": Permission denied"));
}

TEST(AlarmCommand, OneRunPerRuleAtATimeTheNextWaitsItsTurn) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    const std::string cmd = script("slow", "echo \"start $NIMBREL_STATE\" >> log.txt\n"
                                           "while [ ! -e go ]; do sleep 0.02; done\n"
                                           "echo \"end $NIMBREL_STATE\" >> log.txt\n");
    AlarmCommands commands(clock, reports.sink());
    commands.run(runOf(0, cmd, {}, "on"));
    commands.run(runOf(0, cmd, {}, "off"));
    ASSERT_TRUE(eventually([&] { return readFile("log.txt") == "start on\n"; }));
    // A turn count taken now and more than three turns later give the commands' thread several
    // chances to start the second run by mistake. Reading the log at once would prove little.
    const long turns = commands.turns();
    ASSERT_TRUE(eventually([&] { return commands.turns() > turns + 3; }));
    EXPECT_EQ(readFile("log.txt"), "start on\n") << "the second run waits for the first";
    // The file stays, so the second run passes its waiting loop at once. The log must then show
    // the first run's end before the second one's start.
    writeFile("go", "");
    ASSERT_TRUE(eventually([&] { return commands.idle(); }));
    EXPECT_EQ(readFile("log.txt"), "start on\nend on\nstart off\nend off\n");
}

TEST(AlarmCommand, AHangingCommandIsEndedAtItsLimitWhileAnotherRuleRuns) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    // With exec the sleep takes the place of the shell, so the signal reaches the process that
    // hangs and no child is left behind.
    const std::string hang = script("hang", "echo waiting\nexec sleep 1000\n");
    // One that shrugs off SIGTERM: SIGKILL after the grace.
    const std::string stubborn = script("stubborn", "trap '' TERM\nwhile :; do sleep 1; done\n");
    const std::string quick = script("quick", "echo done > quick.txt\n");
    AlarmCommands commands(clock, reports.sink());
    commands.run(runOf(0, hang));
    commands.run(runOf(1, stubborn));
    commands.run(runOf(2, quick));
    ASSERT_TRUE(eventually([] { return readFile("quick.txt") == "done\n"; }))
        << "another rule's command is not held up";
    // At 59 seconds nothing may be ended yet, and one more second reaches the limit of 60. The
    // clock moves only by these calls, so both sides of the limit are tested without a real wait.
    clock.advance(59);
    const long turns = commands.turns();
    ASSERT_TRUE(eventually([&] { return commands.turns() > turns + 3; }));
    for (const std::string& l : reports.lines())
        EXPECT_EQ(l.find("was ended"), std::string::npos) << l;
    clock.advance(1);
    ASSERT_TRUE(eventually(
        [&] { return reports.has("alarm frost: " + hang + " (on) was ended after 60 seconds"); }));
    EXPECT_TRUE(reports.has("alarm frost: " + hang + " (on): waiting"));
    const long before = commands.turns();
    ASSERT_TRUE(eventually([&] { return commands.turns() > before + 3; }));
    EXPECT_FALSE(commands.idle()) << "the stubborn one has its grace";
    // Once the grace has passed on the clock too, the script that ignores SIGTERM is gone. Its
    // line still says 60 seconds, the limit without the grace.
    clock.advance(AlarmCommandGraceSeconds);
    ASSERT_TRUE(eventually([&] { return commands.idle(); }));
    EXPECT_TRUE(reports.has("alarm frost: " + stubborn + " (on) was ended after 60 seconds"));
}

TEST(AlarmCommand, TheStopEndsWhatStillRuns) {
    ScratchFolder folder;
    SharedClock clock;
    Reports reports;
    const std::string hang = script("hang", "echo up > up.txt\nexec sleep 1000\n");
    // A pointer lets the test choose the moment of destruction. The clock has not moved, so the
    // time limit cannot be what ends the command, and the report must be there as soon as reset()
    // returns.
    auto commands = std::make_unique<AlarmCommands>(clock, reports.sink());
    commands->run(runOf(0, hang));
    ASSERT_TRUE(eventually([] { return readFile("up.txt") == "up\n"; }));
    commands.reset();
    EXPECT_TRUE(reports.has("alarm frost: " + hang + " (on) was ended: the station stopped"));
}

}  // namespace
}  // namespace nimbrel
