// The publishing rules at their edges: one state per interval, each change of the link once.
#include "service/publish_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace nimbrel {
namespace {

TEST(IntervalGate, OneStatePerIntervalOnBothSidesOfItsEnd) {
    struct Case {
        double interval;
        std::vector<double> polls;
        std::vector<bool> passed;
    } cases[] = {
        {10, {0, 9.999, 10, 19.999, 20}, {true, false, true, false, true}},
        {10, {5, 14.99, 15.0, 15.01}, {true, false, true, false}},
        {10, {100}, {true}},  // the first poll always, whenever it comes
        {0, {0, 0, 0.001, 0.001}, {true, true, true, true}},  // 0: every poll
        {2.5, {0, 2.4, 2.5, 4.9, 5.0}, {true, false, true, false, true}},
        // a pause longer than the interval: the next poll passes, and counts from there
        {10, {0, 35, 44.9, 45}, {true, true, false, true}},
    };
    for (const Case& c : cases) {
        IntervalGate gate(c.interval);
        for (size_t i = 0; i < c.polls.size(); ++i)
            EXPECT_EQ(gate.pass(c.polls[i]), c.passed[i])
                << "interval " << c.interval << ", poll at " << c.polls[i];
    }
}

TEST(LinkChangeReport, EachChangeIsToldOnceAndTheNormalStartNotAtAll) {
    using E = LinkEvent;
    struct Case {
        const char* what;
        std::vector<E> events;
        std::vector<bool> told;
        bool connected;
    } cases[] = {
        {"a normal start", {E::Connected}, {false}, true},
        {"a normal start, then the same again", {E::Connected, E::Connected}, {false, false}, true},
        {"lost and back",
         {E::Connected, E::Lost, E::Lost, E::Connected},
         {false, true, false, true},
         true},
        {"a broker not there at the start",
         {E::Lost, E::Lost, E::Connected},
         {true, false, true},
         true},
        {"refused: the loss after it adds nothing",
         {E::Refused, E::Lost, E::Refused},
         {true, false, false},
         false},
        {"refused after a connection",
         {E::Connected, E::Refused, E::Lost, E::Connected},
         {false, true, false, true},
         true},
        {"lost, then refused", {E::Connected, E::Lost, E::Refused}, {false, true, true}, false},
    };
    for (const Case& c : cases) {
        LinkChangeReport report;
        for (size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(report.news(c.events[i]), c.told[i]) << c.what << ", event " << i;
        EXPECT_EQ(report.connected(), c.connected) << c.what;
    }
}

}  // namespace
}  // namespace nimbrel
