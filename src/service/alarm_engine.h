#pragma once
// The alarms' judgement, on the program's clock and nothing else: a threshold rule is judged on
// each sample (a poll whose averaging rings are full), a `when` rule each second; `for` and
// `repeat` run on the clock's elapsed seconds. Every alarm starts off and is judged afresh, also
// one that was on when the program last stopped. Not safe across threads: its owner locks.
#include "platform/clock.h"
#include "service/alarm_rules.h"
#include "station/readings.h"

#include <vector>

namespace nimbrel {

enum class AlarmChange { On, Off, Repeat };
// "on", "off", "repeat": the state a command is told.
const char* alarmChangeName(AlarmChange c);

struct AlarmEvent {
    std::size_t rule;  // its index in the engine's rules
    std::string name;
    AlarmChange change;
    std::string watched;  // the channel or the condition ("link-down")
    // The reading's value; for a `when` rule the seconds the condition has held (NaN at Off).
    double value;
    LocalTime at;
};

struct AlarmStatus {
    std::string name;
    bool on = false;
    LocalTime since;       // when it went on or off (the start, before any change)
    bool changed = false;  // false while it is as it started
    double value = 0;      // the value that set this state (NaN for none)
};

// What the station's other services say of themselves, asked once a second.
struct StationHealth {
    bool archiveStopped = false;  // an archive was asked for and does not write
    bool uploadFailing = false;   // an upload's last report failed
};

class AlarmEngine {
  public:
    // Starts now on `clock`, every alarm off.
    AlarmEngine(std::vector<AlarmRule> rules, const Clock& clock);

    // A poll whose averaging rings are full: the threshold rules judged, and the reminders.
    std::vector<AlarmEvent> sample(const Readings& readings);
    // The link went down or came back; judged at the next tick.
    void linkChanged(bool up);
    // Once a second: the `when` rules judged, and the reminders.
    std::vector<AlarmEvent> tick(const StationHealth& health);

    const std::vector<AlarmRule>& rules() const { return rules_; }
    std::vector<AlarmStatus> statuses() const;

  private:
    struct State {
        bool on = false;
        bool pending = false;  // beyond the level, waiting for `for` to pass
        double pendingSince = 0;
        double lastTold = 0;  // elapsed seconds of the last On or Repeat
        double held = 0;      // `when` rules: since when the condition holds (valid while it does)
        bool holding = false;
        AlarmStatus status;
    };
    AlarmEvent change(std::size_t i, AlarmChange c, double value, double now);
    void reminders(double now, const Readings* readings, std::vector<AlarmEvent>& out);

    std::vector<AlarmRule> rules_;
    std::vector<State> states_;
    const Clock& clock_;
    double lastPoll_;  // elapsed seconds of the last sample (the start before the first)
    bool linkDown_ = false;
    double linkDownSince_ = 0;
    Readings last_{};
    bool anySample_ = false;
};

}  // namespace nimbrel
