#pragma once
// The alarms' rules, one [alarm NAME] section of NimbrelStation.conf each: a reading beyond a
// threshold, or a condition of the station itself (the link down, no poll, the archive stopped,
// an upload failing), held for a while. A rule that is wrong is named with its line and key and
// left out; the station starts with the others.
#include "station/readings.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// The station file's section of a rule: "alarm NAME".
inline constexpr const char* AlarmSectionWord = "alarm";

// What a `when` rule watches.
enum class AlarmCondition { LinkDown, NoPoll, ArchiveStopped, UploadFailing };
// "link-down", "no-poll", "archive-stopped", "upload-failing".
const char* alarmConditionName(AlarmCondition c);

// A channel a threshold rule watches, by its export name.
struct AlarmChannel {
    std::string name;
    double Readings::*value;
};
// The channel named `name` (a column of the CSV export); none for a name that is no channel.
// The one place the names are looked up.
std::optional<AlarmChannel> alarmChannel(const std::string& name);
// The names alarmChannel knows, separated by ", ", for the message about one it does not.
std::string alarmChannelNames();

struct AlarmRule {
    std::string name;
    bool threshold = true;  // a reading beyond a level; else a `when` condition
    // Threshold rules.
    AlarmChannel channel{};
    bool above = true;  // on above `level` (else below it)
    double level = 0;
    double clear = 0;  // off at this level or on its safe side
    // `when` rules.
    AlarmCondition condition = AlarmCondition::LinkDown;
    double forSeconds = 0;  // how long the condition must hold
    double repeat = 0;      // seconds between reminders while on; 0: none
    std::string command;    // empty: none
    std::vector<std::string> args;
    // The ways of being told, each where the station has it.
    bool mqtt = true, web = true, notify = true;
    int line = 0;  // of the rule's first key

    // What the rule watches: the channel or the condition's name.
    std::string watched() const { return threshold ? channel.name : alarmConditionName(condition); }
};

// One `key = value` of an [alarm NAME] section.
struct AlarmEntry {
    std::string section;  // "alarm frost"
    std::string key, value;
    int line = 0;
};

struct AlarmRules {
    std::vector<AlarmRule> rules;  // in the order of their first lines
    // One line per rule left out: "PATH: line N: [alarm NAME] KEY: what is wrong; the station
    // starts without this alarm".
    std::vector<std::string> problems;
};

// Whether `section` is an alarm's ("alarm" and a name).
bool isAlarmSection(const std::string& section);

// The rules of the entries (in the file's order); `path` names the file in the problems.
AlarmRules alarmRules(const std::vector<AlarmEntry>& entries, const std::string& path);

// `args = …`: separated by blanks, a double-quoted argument keeps its blanks ("a b" is one);
// false for a quote left open.
bool splitAlarmArgs(const std::string& text, std::vector<std::string>& args);

}  // namespace nimbrel
