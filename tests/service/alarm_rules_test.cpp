// The alarms' rules from [alarm NAME] sections: what each key means, the defaults, and each
// mistake named with its line and key while the other rules stand.
#include "service/alarm_rules.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nimbrel {
namespace {

// "key = value" lines of one section "alarm NAME", numbered from `line`.
std::vector<AlarmEntry> section(const std::string& name, const std::string& lines, int line = 2) {
    std::vector<AlarmEntry> out;
    std::istringstream in(lines);
    for (std::string l; std::getline(in, l); ++line) {
        const size_t eq = l.find('=');
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        out.push_back({"alarm " + name, trim(l.substr(0, eq)), trim(l.substr(eq + 1)), line});
    }
    return out;
}

TEST(AlarmRules, AThresholdRuleWithItsDefaults) {
    const AlarmRules r = alarmRules(section("frost", "reading = temperature_c\nbelow = 2"), "s");
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    ASSERT_EQ(r.rules.size(), 1u);
    const AlarmRule& a = r.rules[0];
    EXPECT_EQ(a.name, "frost");
    EXPECT_TRUE(a.threshold);
    EXPECT_EQ(a.channel.name, "temperature_c");
    EXPECT_FALSE(a.above);
    EXPECT_EQ(a.level, 2);
    EXPECT_EQ(a.clear, 2) << "clear defaults to the level";
    EXPECT_EQ(a.forSeconds, 0);
    EXPECT_EQ(a.repeat, 0) << "no reminders unless asked";
    EXPECT_TRUE(a.command.empty());
    EXPECT_TRUE(a.mqtt && a.web && a.notify);
    EXPECT_EQ(a.line, 2);
    Readings readings{};
    readings.temperature_c = -1.5;
    EXPECT_EQ(readings.*a.channel.value, -1.5);
}

TEST(AlarmRules, EveryKeyTaken) {
    const AlarmRules r = alarmRules(
        section("gale-1", "reading = wind_kph\nabove = 62.5\nclear = 50\nfor = 30\nrepeat = 600\n"
                          "command = /usr/local/bin/tell\nargs = -v \"gale warning; now\" x\n"
                          "mqtt = no\nweb = yes\nnotify = false"),
        "s");
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    const AlarmRule& a = r.rules.at(0);
    EXPECT_TRUE(a.above);
    EXPECT_EQ(a.level, 62.5);
    EXPECT_EQ(a.clear, 50);
    EXPECT_EQ(a.forSeconds, 30);
    EXPECT_EQ(a.repeat, 600);
    EXPECT_EQ(a.command, "/usr/local/bin/tell");
    EXPECT_EQ(a.args, (std::vector<std::string>{"-v", "gale warning; now", "x"}));
    EXPECT_FALSE(a.mqtt);
    EXPECT_TRUE(a.web);
    EXPECT_FALSE(a.notify);
}

TEST(AlarmRules, WhenRulesForEachCondition) {
    struct Case {
        const char* when;
        AlarmCondition condition;
    } cases[] = {{"link-down", AlarmCondition::LinkDown},
                 {"no-poll", AlarmCondition::NoPoll},
                 {"archive-stopped", AlarmCondition::ArchiveStopped},
                 {"upload-failing", AlarmCondition::UploadFailing}};
    for (const Case& c : cases) {
        const AlarmRules r =
            alarmRules(section("silent", std::string("when = ") + c.when + "\nfor = 300"), "s");
        ASSERT_EQ(r.rules.size(), 1u) << c.when;
        EXPECT_FALSE(r.rules[0].threshold);
        EXPECT_EQ(r.rules[0].condition, c.condition);
        EXPECT_EQ(r.rules[0].forSeconds, 300);
        EXPECT_EQ(r.rules[0].watched(), c.when);
    }
}

TEST(AlarmRules, ArgumentsSplitAtBlanksAndQuotesKeepThem) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\" z", {"", "z"}},
        {"'single' \"$HOME; rm -rf /\"", {"'single'", "$HOME; rm -rf /"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        ASSERT_TRUE(splitAlarmArgs(c.text, args)) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
    }
    std::vector<std::string> args;
    EXPECT_FALSE(splitAlarmArgs("a \"b c", args));
}

TEST(AlarmRules, EachBadRuleIsNamedWithItsLineAndKeyAndLeftOut) {
    const std::string out = "; the station starts without this alarm";
    struct Case {
        const char* name;
        const char* lines;  // from line 2
        std::string message;
    } cases[] = {
        {"frost", "reading = temp\nbelow = 2",
         "s.conf: line 2: [alarm frost] reading: no channel \"temp\" (the channels: "
         "humidity_pct, soil_pct, light_pct, water_pct, temperature_c, temperature_f, "
         "pressure_mb, wind_kph, wind_mph, wind_direction_deg, beaufort, chill_c, chill_f, "
         "rain_flag)" +
             out},
        {"frost", "reading = temperature_c\nbelow = 2\nabove = 30",
         "s.conf: line 4: [alarm frost] above: a rule is above or below a level, not both" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nclear = 1.5",
         "s.conf: line 4: [alarm frost] clear: 1.5 is not on the safe side of below = 2 (it "
         "clears at or above the level)" +
             out},
        {"heat", "reading = temperature_c\nclear = 31\nabove = 30",
         "s.conf: line 3: [alarm heat] clear: 31 is not on the safe side of above = 30 (it "
         "clears at or below the level)" +
             out},
        {"frost", "reading = temperature_c\nbelow = two",
         "s.conf: line 3: [alarm frost] below: \"two\" is no number" + out},
        {"frost", "reading = temperature_c\nbelow = 0x10",
         "s.conf: line 3: [alarm frost] below: \"0x10\" is no number" + out},
        {"frost", "reading = temperature_c\nbelow = nan",
         "s.conf: line 3: [alarm frost] below: \"nan\" is no number" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nclear = ",
         "s.conf: line 4: [alarm frost] clear: \"\" is no number" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nfor = -5",
         "s.conf: line 4: [alarm frost] for: \"-5\" is no number of seconds (0 or more)" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nrepeat = soon",
         "s.conf: line 4: [alarm frost] repeat: \"soon\" is no number of seconds (0 or more)" +
             out},
        {"frost", "reading = temperature_c",
         "s.conf: line 2: [alarm frost] reading: needs above = LEVEL or below = LEVEL" + out},
        {"frost", "below = 2",
         "s.conf: line 2: [alarm frost] below: a rule needs reading = CHANNEL or when = "
         "CONDITION" +
             out},
        {"silent", "when = unit-gone",
         "s.conf: line 2: [alarm silent] when: \"unit-gone\" is none of link-down, no-poll, "
         "archive-stopped, upload-failing" +
             out},
        {"silent", "when = link-down\nabove = 3",
         "s.conf: line 3: [alarm silent] above: belongs to a reading's rule, not to when" + out},
        {"silent", "when = no-poll",
         "s.conf: line 2: [alarm silent] when: no-poll needs for = SECONDS, more than 0" + out},
        {"silent", "reading = soil_pct\nwhen = link-down\nbelow = 3",
         "s.conf: line 3: [alarm silent] when: a rule watches a reading or a condition (when), "
         "not both" +
             out},
        {"frost", "reading = temperature_c\nbelow = 2\ncolour = red",
         "s.conf: line 4: [alarm frost] colour: unknown key (the keys of an alarm: reading, "
         "above, below, clear, for, repeat, when, command, args, mqtt, web, notify)" +
             out},
        {"frost", "reading = temperature_c\nbelow = 2\nbelow = 3",
         "s.conf: line 4: [alarm frost] below: given twice (first on line 3)" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nmqtt = maybe",
         "s.conf: line 4: [alarm frost] mqtt: takes yes or no, not \"maybe\"" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nargs = \"open",
         "s.conf: line 4: [alarm frost] args: a double quote is left open" + out},
        {"frost", "reading = temperature_c\nbelow = 2\nargs = x",
         "s.conf: line 4: [alarm frost] args: needs command = PATH" + out},
        {"frost", "reading = temperature_c\nbelow = 2\ncommand =",
         "s.conf: line 4: [alarm frost] command: needs the path of a program" + out},
        {"fr.ost", "reading = temperature_c\nbelow = 2",
         "s.conf: line 2: [alarm fr.ost] reading: an alarm's NAME ([alarm NAME]) is letters, "
         "digits, - and _" +
             out},
    };
    for (const Case& c : cases) {
        // The bad rule between two good ones: they stay.
        std::vector<AlarmEntry> entries = section("a", "when = link-down", 1);
        for (const AlarmEntry& e : section(c.name, c.lines))
            entries.push_back(e);
        for (const AlarmEntry& e : section("z", "reading = beaufort\nabove = 8", 20))
            entries.push_back(e);
        const AlarmRules r = alarmRules(entries, "s.conf");
        ASSERT_EQ(r.problems.size(), 1u) << c.lines;
        EXPECT_EQ(r.problems[0], c.message);
        ASSERT_EQ(r.rules.size(), 2u) << c.lines;
        EXPECT_EQ(r.rules[0].name, "a");
        EXPECT_EQ(r.rules[1].name, "z");
    }
    // [alarm] without a name.
    const AlarmRules r = alarmRules({{"alarm", "when", "link-down", 7}}, "s.conf");
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0], "s.conf: line 7: [alarm] when: an alarm's NAME ([alarm NAME]) is "
                             "letters, digits, - and _" +
                                 out);
}

TEST(AlarmRules, ClearAtTheLevelItselfIsOnTheSafeSide) {
    const AlarmRules r =
        alarmRules(section("f", "reading = soil_pct\nbelow = 20\nclear = 20"), "s");
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.rules.size(), 1u);
}

TEST(AlarmRules, SectionsThatAreAlarms) {
    EXPECT_TRUE(isAlarmSection("alarm frost"));
    EXPECT_TRUE(isAlarmSection("alarm"));
    EXPECT_TRUE(isAlarmSection("alarm\tfrost"));
    EXPECT_FALSE(isAlarmSection("alarms"));
    EXPECT_FALSE(isAlarmSection("alarmfrost"));
    EXPECT_FALSE(isAlarmSection("mqtt"));
}

}  // namespace
}  // namespace nimbrel
