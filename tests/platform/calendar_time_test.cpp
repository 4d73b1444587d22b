// The calendar times over the clock module: a local time of the hour that the end of summer time
// repeats gets its first instant whatever was asked before it, and its ISO 8601 text the first
// pass's offset; a skipped one is read with the offset before the change.
#include "platform/calendar_time.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nimbrel {
namespace {

// 2026-10-25 01:00 UTC: Europe/London goes back from BST to GMT; 01:00 to 01:59 come twice.
constexpr std::int64_t LondonAutumn = 1792890000;
// 2026-03-29 01:00 UTC: Europe/London skips 01:00 to 01:59.
constexpr std::int64_t LondonSpring = 1774746000;

std::int64_t localSeconds(int year, int month, int day, int hour, int minute) {
    return daysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60;
}

TEST(LocalZone, ALocalTimeGetsTheSameInstantWhateverWasAskedBefore) {
    test::ZoneScope scope("Europe/London");
    struct Case {
        const char* what;
        std::int64_t local;
        std::int64_t instant;
        int offsetThere;  // the offset at the instant
    } cases[] = {
        {"01:30 of the repeated hour: its first pass, BST", localSeconds(2026, 10, 25, 1, 30),
         LondonAutumn - 1800, 3600},
        {"00:59 before it", localSeconds(2026, 10, 25, 0, 59), LondonAutumn - 3660, 3600},
        {"02:00 after it", localSeconds(2026, 10, 25, 2, 0), LondonAutumn + 3600, 0},
        {"01:30 of the skipped hour, read as GMT: 02:30 BST", localSeconds(2026, 3, 29, 1, 30),
         LondonSpring + 1800, 3600},
    };
    // What is asked first: nothing, a summer's day, a winter's day, the instant after the
    // change, the same hour again.
    const std::vector<std::vector<std::int64_t>> befores = {
        {},
        {localSeconds(2026, 7, 1, 12, 0)},
        {localSeconds(2026, 12, 1, 12, 0)},
        {localSeconds(2026, 10, 25, 1, 0), localSeconds(2026, 10, 25, 3, 0)},
        {localSeconds(2026, 10, 26, 1, 30), localSeconds(2026, 10, 24, 1, 30)},
    };
    for (const Case& c : cases) {
        for (size_t b = 0; b < befores.size(); ++b) {
            LocalZone zone;
            for (std::int64_t local : befores[b])
                zone.instantOfLocal(local);
            EXPECT_EQ(zone.instantOfLocal(c.local), c.instant) << c.what << ", history " << b;
            EXPECT_EQ(zone.localOfInstant(c.instant), c.instant + c.offsetThere) << c.what;
        }
    }
}

TEST(IsoTimeText, TheRepeatedHourHasTheFirstPassOffsetWhateverWasWrittenBefore) {
    test::ZoneScope scope("Europe/London");
    const LocalTime repeated{2026, 10, 25, 1, 30, 0};
    const LocalTime winter{2026, 12, 1, 12, 0, 0};
    const LocalTime summer{2026, 7, 1, 12, 0, 0};
    EXPECT_EQ(isoTimeText(winter), "2026-12-01T12:00:00+00:00");
    EXPECT_EQ(isoTimeText(repeated), "2026-10-25T01:30:00+01:00");
    EXPECT_EQ(isoTimeText(summer), "2026-07-01T12:00:00+01:00");
    EXPECT_EQ(isoTimeText(repeated), "2026-10-25T01:30:00+01:00");
    // The skipped hour: the time as written, the offset that holds after the change.
    EXPECT_EQ(isoTimeText(LocalTime{2026, 3, 29, 1, 30, 0}), "2026-03-29T01:30:00+01:00");
}

}  // namespace
}  // namespace nimbrel
