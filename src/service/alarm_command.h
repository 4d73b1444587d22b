#pragma once
// An alarm's command: the program the rule names, started directly (no shell: the arguments
// reach it exactly as written, and no value is ever spliced into a command line), told of the
// change in its environment: NIMBREL_ALARM, NIMBREL_STATE (on, off, repeat), NIMBREL_READING,
// NIMBREL_VALUE, NIMBREL_TIME. At most one run per rule at a time (the next waits its turn); a
// run is ended after 60 seconds (SIGTERM, then SIGKILL); its exit status and its first lines of
// output are reported. One thread of its own starts, watches and reaps the runs, so nothing here
// ever holds up a poll or another rule.
#include "platform/clock.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nimbrel {

struct AlarmEvent;

// Seconds a run may last before it is ended; and how long it then has to go after SIGTERM.
inline constexpr double AlarmCommandSeconds = 60;
inline constexpr double AlarmCommandGraceSeconds = 5;
// Lines of a run's output that are reported (each cut at AlarmOutputLineLength characters).
inline constexpr std::size_t AlarmOutputLines = 5;
inline constexpr std::size_t AlarmOutputLineLength = 200;
// Runs of one rule that may wait behind the one running; an older waiting one is dropped.
inline constexpr std::size_t AlarmWaitingRuns = 8;

struct AlarmRun {
    std::size_t rule = 0;
    std::string name;     // the alarm, as the reports name it
    std::string command;  // the program's path
    std::vector<std::string> args;
    std::string state;  // "on", "off", "repeat": as the reports name the run
    // NAME=VALUE lines added to the program's own environment (less its NIMBREL_ variables,
    // which hold its secrets).
    std::vector<std::string> environment;
};

// The environment of a run for `event`: NIMBREL_ALARM, NIMBREL_STATE, NIMBREL_READING,
// NIMBREL_VALUE (empty when there is none), NIMBREL_TIME (ISO 8601 with the UTC offset).
std::vector<std::string> alarmEnvironment(const AlarmEvent& event);

class AlarmCommands {
  public:
    using Report = std::function<void(const std::string& line)>;
    // `clock` times the runs (a test's clock ends them without waiting a minute).
    AlarmCommands(const Clock& clock, Report report, double limit = AlarmCommandSeconds,
                  double grace = AlarmCommandGraceSeconds);
    ~AlarmCommands();
    AlarmCommands(const AlarmCommands&) = delete;
    AlarmCommands& operator=(const AlarmCommands&) = delete;

    // Hands a run over and returns at once: it starts when no run of its rule is running.
    void run(AlarmRun run);
    // Ends the runs (SIGTERM, SIGKILL a second later), reaps them and the thread.
    void stop();

    // For tests: no run running or waiting; the turns the thread has made.
    bool idle() const;
    long turns() const;

  private:
    struct Running;
    void supervise();
    void startWaiting();                  // with mutex_ held
    void finish(Running& r, int status);  // reports and closes
    void readOutput(Running& r);

    const Clock& clock_;
    Report report_;
    double limit_, grace_;
    mutable std::mutex mutex_;
    std::condition_variable turned_;
    std::map<std::size_t, std::deque<AlarmRun>> waiting_;
    std::vector<Running*> running_;
    bool stopping_ = false;
    long turns_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace nimbrel
