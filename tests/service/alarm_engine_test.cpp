// The alarms' judgement on the fake clock, at every edge: `for` held and broken, the level and
// the clear level on both sides, reminders, the link down and back, no poll after a stop, the
// archive and the uploads.
#include "service/alarm_engine.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace nimbrel {
namespace {

AlarmRule ruleOf(const std::string& lines) {
    std::vector<AlarmEntry> entries;
    std::istringstream in(lines);
    int n = 1;
    for (std::string l; std::getline(in, l); ++n) {
        const size_t eq = l.find('=');
        entries.push_back({"alarm a", l.substr(0, eq - 1), l.substr(eq + 2), n});
    }
    AlarmRules r = alarmRules(entries, "s");
    if (!r.problems.empty()) ADD_FAILURE() << r.problems[0];
    return r.rules.at(0);
}

// The events as one text: "on 1.5", "off 4", "repeat 1", "" for none.
std::string said(const std::vector<AlarmEvent>& events) {
    std::string s;
    for (const AlarmEvent& e : events) {
        std::ostringstream o;
        o << alarmChangeName(e.change);
        if (!std::isnan(e.value)) o << " " << e.value;
        s += (s.empty() ? "" : ", ") + o.str();
    }
    return s;
}

Readings temperature(double c) {
    Readings r{};
    r.temperature_c = c;
    return r;
}

// A threshold rule's samples: each after `wait` seconds, with what the engine says of it.
struct Step {
    double wait;
    double value;
    const char* said;
};

void run(const char* rule, std::initializer_list<Step> steps) {
    FakeClock clock;
    AlarmEngine engine({ruleOf(rule)}, clock);
    int i = 0;
    for (const Step& s : steps) {
        clock.advance(s.wait);
        EXPECT_EQ(said(engine.sample(temperature(s.value))), s.said)
            << rule << "\nstep " << i << " (" << s.value << " after " << s.wait << " s)";
        ++i;
    }
}

TEST(AlarmEngine, ALevelCrossedAndCrossedBackWithinForSaysNothing) {
    run("reading = temperature_c\nbelow = 2\nfor = 10",
        {{0, 1, ""}, {5, 3, ""}, {5, 1, ""}, {9, 1, ""}, {1, 1.5, "on 1.5"}});
    // Back above the level one second before `for` passes: the wait starts again.
    run("reading = temperature_c\nbelow = 2\nfor = 10",
        {{0, 1, ""}, {9, 2, ""}, {1, 1, ""}, {9, 1, ""}, {1, 1, "on 1"}});
}

TEST(AlarmEngine, OnAtExactlyForAndNotASecondBefore) {
    run("reading = temperature_c\nbelow = 2\nfor = 10", {{0, 1, ""}, {9, 1, ""}, {1, 1, "on 1"}});
    run("reading = temperature_c\nbelow = 2\nfor = 10", {{0, 1, ""}, {10, 1, "on 1"}});
    // For 0: the first sample beyond the level.
    run("reading = temperature_c\nbelow = 2", {{0, 2.5, ""}, {1, 1.9, "on 1.9"}});
}

TEST(AlarmEngine, TheLevelItselfIsNotBeyondIt) {
    run("reading = temperature_c\nbelow = 2", {{0, 2, ""}, {1, 1.9, "on 1.9"}, {1, 2, "off 2"}});
    run("reading = temperature_c\nabove = 30",
        {{0, 30, ""}, {1, 30.1, "on 30.1"}, {1, 30, "off 30"}});
}

TEST(AlarmEngine, ClearsAtTheClearLevelAndNotBefore) {
    run("reading = temperature_c\nbelow = 2\nclear = 4", {{0, 1, "on 1"},
                                                          {1, 2, ""},
                                                          {1, 3.9, ""},
                                                          {1, 1, ""},
                                                          {1, 4, "off 4"},
                                                          {1, 3, ""},
                                                          {1, 1.5, "on 1.5"},
                                                          {1, 9, "off 9"}});
    run("reading = temperature_c\nabove = 30\nclear = 28",
        {{0, 31, "on 31"}, {1, 29, ""}, {1, 28.1, ""}, {1, 28, "off 28"}, {1, 29, ""}});
    // `for` waits for the alarm to go on, never for it to clear.
    run("reading = temperature_c\nabove = 30\nfor = 60",
        {{0, 31, ""}, {60, 31, "on 31"}, {1, 20, "off 20"}});
}

TEST(AlarmEngine, ASampleWithoutANumberNeitherSetsNorClears) {
    const double none = std::nan("");
    run("reading = temperature_c\nbelow = 2\nfor = 10",
        {{0, 1, ""}, {5, none, ""}, {5, 1, "on 1"}, {1, none, ""}, {1, 5, "off 5"}});
}

TEST(AlarmEngine, RemindersEveryRepeatSecondsWhileOn) {
    run("reading = temperature_c\nbelow = 2\nrepeat = 60", {{0, 1, "on 1"},
                                                            {59, 1, ""},
                                                            {1, 0.5, "repeat 0.5"},
                                                            {59, 1, ""},
                                                            {1, 1, "repeat 1"},
                                                            {10, 5, "off 5"},
                                                            {60, 5, ""},
                                                            {1, 1, "on 1"},
                                                            {59, 1, ""},
                                                            {1, 1, "repeat 1"}});
    // Without repeat: none.
    run("reading = temperature_c\nbelow = 2", {{0, 1, "on 1"}, {600, 1, ""}, {6000, 1, ""}});
}

TEST(AlarmEngine, RemindersComeOnTheClockWithoutSamples) {
    FakeClock clock;
    AlarmEngine engine({ruleOf("reading = temperature_c\nbelow = 2\nrepeat = 30")}, clock);
    EXPECT_EQ(said(engine.sample(temperature(1))), "on 1");
    clock.advance(29);
    EXPECT_EQ(said(engine.tick({})), "");
    clock.advance(1);
    EXPECT_EQ(said(engine.tick({})), "repeat 1") << "the last sample's value";
    clock.advance(1);
    EXPECT_EQ(said(engine.tick({})), "");
}

// A `when` rule's seconds: what happens, then the tick's judgement.
struct Tick {
    double wait;
    const char* happens;  // "down", "up", "poll", "bad", "good", ""
    const char* said;
};

void runWhen(const char* rule, std::initializer_list<Tick> ticks) {
    FakeClock clock;
    AlarmEngine engine({ruleOf(rule)}, clock);
    StationHealth health;
    int i = 0;
    for (const Tick& t : ticks) {
        clock.advance(t.wait);
        const std::string h = t.happens;
        if (h == "down" || h == "up") engine.linkChanged(h == "up");
        if (h == "poll") {
            EXPECT_EQ(said(engine.sample(temperature(20))), "");
        }
        if (h == "bad" || h == "good") health.archiveStopped = health.uploadFailing = h == "bad";
        EXPECT_EQ(said(engine.tick(health)), t.said) << rule << "\nstep " << i;
        ++i;
    }
}

TEST(AlarmEngine, LinkDownAndBack) {
    runWhen("when = link-down\nfor = 30", {{0, "", ""},
                                           {1, "down", ""},
                                           {29, "", ""},
                                           {1, "", "on 30"},
                                           {5, "", ""},
                                           {5, "up", "off"},
                                           {1, "", ""}});
    // Back within `for`: nothing; down again, the wait starts anew.
    runWhen("when = link-down\nfor = 30",
            {{1, "down", ""}, {20, "up", ""}, {20, "down", ""}, {29, "", ""}, {1, "", "on 30"}});
    // For 0: at the first tick after the loss.
    runWhen("when = link-down", {{1, "", ""}, {0.5, "down", "on 0"}, {0.5, "up", "off"}});
    // A reminder while it stays down.
    runWhen("when = link-down\nfor = 10\nrepeat = 60",
            {{0, "down", ""}, {10, "", "on 10"}, {59, "", ""}, {1, "", "repeat 70"}});
}

TEST(AlarmEngine, NoPollAfterAStop) {
    // The last poll, then polling stopped: the alarm goes on `for` after that poll, and the next
    // poll clears it.
    runWhen("when = no-poll\nfor = 120", {{0, "poll", ""},
                                          {60, "poll", ""},
                                          {119, "", ""},
                                          {1, "", "on 120"},
                                          {100, "", ""},
                                          {1, "poll", "off"},
                                          {119, "", ""},
                                          {1, "", "on 120"}});
    // No poll since the start counts from the start.
    runWhen("when = no-poll\nfor = 60", {{59, "", ""}, {1, "", "on 60"}});
}

TEST(AlarmEngine, ArchiveStoppedAndUploadFailingHeldForTheirTime) {
    for (const char* rule : {"when = archive-stopped\nfor = 60", "when = upload-failing\nfor = 60"})
        runWhen(rule, {{1, "bad", ""},
                       {59, "", ""},
                       {1, "", "on 60"},
                       {1, "good", "off"},
                       {1, "bad", ""},
                       {30, "good", ""},
                       {1, "bad", ""},
                       {60, "", "on 60"}});
}

TEST(AlarmEngine, EveryAlarmStartsOffWithTheValueThatSetEachState) {
    FakeClock clock;
    AlarmEngine engine({ruleOf("reading = temperature_c\nbelow = 2"), ruleOf("when = link-down")},
                       clock);
    for (const AlarmStatus& s : engine.statuses()) {
        EXPECT_FALSE(s.on);
        EXPECT_FALSE(s.changed);
        EXPECT_TRUE(std::isnan(s.value));
        EXPECT_EQ(timeOfDayText(s.since), "14:30:59");
    }
    clock.advance(5);
    engine.sample(temperature(-3));
    const AlarmStatus frost = engine.statuses()[0];
    EXPECT_TRUE(frost.on);
    EXPECT_EQ(frost.value, -3);
    EXPECT_EQ(timeOfDayText(frost.since), "14:31:04");
    clock.advance(5);
    engine.sample(temperature(-4));
    EXPECT_EQ(engine.statuses()[0].value, -3) << "the value that set it, not the latest";
    EXPECT_EQ(timeOfDayText(engine.statuses()[0].since), "14:31:04");
    clock.advance(5);
    engine.sample(temperature(3));
    EXPECT_FALSE(engine.statuses()[0].on);
    EXPECT_EQ(engine.statuses()[0].value, 3);
    EXPECT_EQ(timeOfDayText(engine.statuses()[0].since), "14:31:14");
    EXPECT_FALSE(engine.statuses()[1].on) << "a threshold sample says nothing of the link";
}

TEST(AlarmEngine, EachRuleJudgedOnItsOwn) {
    FakeClock clock;
    AlarmEngine engine({ruleOf("reading = temperature_c\nbelow = 2"),
                        ruleOf("reading = temperature_c\nbelow = 0\nfor = 10")},
                       clock);
    const auto events = engine.sample(temperature(-1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rule, 0u);
    EXPECT_EQ(events[0].name, "a");
    EXPECT_EQ(events[0].watched, "temperature_c");
    clock.advance(10);
    const auto later = engine.sample(temperature(-1));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].rule, 1u);
    EXPECT_EQ(timeOfDayText(later[0].at), "14:31:09");
}

}  // namespace
}  // namespace nimbrel
