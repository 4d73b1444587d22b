// The clock module's local time of an instant: against the C library over two years of
// instants in zones of both hemispheres, the repeated hour when summer time ends told apart by
// its fold, the skipped hour in spring, and local times read back to their instants.
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace nimbrel {
namespace {

// Sets a zone for one test and puts the one before back.
class InZone {
  public:
    explicit InZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        useTimeZone(tz);
    }
    ~InZone() { useTimeZone(old_.value_or("")); }

  private:
    std::optional<std::string> old_;
};

// 2026-03-29 01:00 UTC and 2026-10-25 01:00 UTC: the changes of Europe/London.
constexpr std::int64_t LondonSpring = 1774746000;
constexpr std::int64_t LondonAutumn = 1792890000;

std::tm libraryLocal(std::int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

class ZoneAgainstLibrary : public testing::TestWithParam<const char*> {};

TEST_P(ZoneAgainstLibrary, EveryQuarterHourOfTwoYearsAgrees) {
    InZone zone(GetParam());
    const std::int64_t from = 1767225600;  // 2026-01-01 00:00 UTC
    for (std::int64_t t = from; t < from + 2 * 366 * 86400; t += 900 + 7) {
        const ZonedTime z = zonedTime(t);
        const std::tm tm = libraryLocal(t);
        ASSERT_EQ(z.utc, t);
        ASSERT_EQ(z.local.year, tm.tm_year + 1900) << t;
        ASSERT_EQ(z.local.month, tm.tm_mon + 1) << t;
        ASSERT_EQ(z.local.day, tm.tm_mday) << t;
        ASSERT_EQ(z.local.hour, tm.tm_hour) << t;
        ASSERT_EQ(z.local.minute, tm.tm_min) << t;
        ASSERT_EQ(z.local.second, tm.tm_sec) << t;
        ASSERT_EQ(z.utcOffset, tm.tm_gmtoff) << t;
        ASSERT_EQ(z.isDst, tm.tm_isdst > 0) << t;
        // Every local time reads back to its own instant, of a repeated one by its fold.
        ASSERT_EQ(utcOfLocal(z.local, z.fold), t) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneAgainstLibrary,
                         testing::Values("Europe/London", "America/New_York", "Australia/Sydney",
                                         "Asia/Kolkata", "UTC0"));

TEST(ZonedTime, TheRepeatedHourInAutumnIsToldApartByItsFold) {
    InZone zone("Europe/London");
    struct Case {
        std::int64_t utc;
        int hour, minute, offset;
        bool dst, fold;
    } cases[] = {
        {LondonAutumn - 3600, 1, 0, 3600, true, false},   // 01:00 BST, the first pass
        {LondonAutumn - 1, 1, 59, 3600, true, false},     // 01:59:59 BST
        {LondonAutumn, 1, 0, 0, false, true},             // 01:00 GMT, the second pass
        {LondonAutumn + 1799, 1, 29, 0, false, true},     // 01:29:59 GMT
        {LondonAutumn + 3599, 1, 59, 0, false, true},     // 01:59:59 GMT
        {LondonAutumn + 3600, 2, 0, 0, false, false},     // 02:00 GMT: once only
        {LondonAutumn - 3601, 0, 59, 3600, true, false},  // 00:59:59 BST
    };
    for (const Case& c : cases) {
        const ZonedTime z = zonedTime(c.utc);
        EXPECT_EQ(z.local.hour, c.hour) << c.utc;
        EXPECT_EQ(z.local.minute, c.minute) << c.utc;
        EXPECT_EQ(z.local.day, 25) << c.utc;
        EXPECT_EQ(z.utcOffset, c.offset) << c.utc;
        EXPECT_EQ(z.isDst, c.dst) << c.utc;
        EXPECT_EQ(z.fold, c.fold) << c.utc;
    }
    const LocalTime oneThirty{2026, 10, 25, 1, 30, 0};
    EXPECT_EQ(utcOfLocal(oneThirty), LondonAutumn - 1800);
    EXPECT_EQ(utcOfLocal(oneThirty, true), LondonAutumn + 1800);
}

TEST(ZonedTime, TheSkippedHourInSpringIsReadWithTheOffsetBeforeIt) {
    InZone zone("Europe/London");
    const ZonedTime before = zonedTime(LondonSpring - 1);
    EXPECT_EQ(before.local.hour, 0);
    EXPECT_EQ(before.local.minute, 59);
    EXPECT_FALSE(before.isDst);
    const ZonedTime after = zonedTime(LondonSpring);
    EXPECT_EQ(after.local.hour, 2);
    EXPECT_EQ(after.local.minute, 0);
    EXPECT_TRUE(after.isDst);
    EXPECT_EQ(after.utcOffset, 3600);
    EXPECT_FALSE(after.fold);
    // 01:30 does not exist that morning: it is 01:30 GMT, which the clocks show as 02:30 BST.
    const std::int64_t u = utcOfLocal(LocalTime{2026, 3, 29, 1, 30, 0});
    EXPECT_EQ(u, LondonSpring + 1800);
    EXPECT_EQ(zonedTime(u).local.hour, 2);
    EXPECT_EQ(zonedTime(u).local.minute, 30);
}

TEST(ZonedTime, TheSouthernHemisphereRepeatsItsHourInApril) {
    InZone zone("Australia/Sydney");
    // 2026-04-05 03:00 AEDT (16:00 UTC the day before) becomes 02:00 AEST.
    const std::int64_t change = 1775318400;
    EXPECT_FALSE(zonedTime(change - 1).fold);
    EXPECT_EQ(zonedTime(change - 1).utcOffset, 11 * 3600);
    EXPECT_TRUE(zonedTime(change).fold);
    EXPECT_EQ(zonedTime(change).local.hour, 2);
    EXPECT_EQ(zonedTime(change).utcOffset, 10 * 3600);
    EXPECT_FALSE(zonedTime(change + 3600).fold);
}

TEST(ZonedTime, AnotherZoneForgetsTheKeptOffsets) {
    {
        InZone zone("Europe/London");
        EXPECT_EQ(zonedTime(LondonAutumn - 3600).utcOffset, 3600);
    }
    InZone zone("America/New_York");
    EXPECT_EQ(zonedTime(LondonAutumn - 3600).utcOffset, -4 * 3600);
}

TEST(ZonedTime, AZoneSetInTheEnvironmentIsNoticed) {
    InZone zone("Europe/London");
    EXPECT_EQ(zonedTime(LondonAutumn - 3600).utcOffset, 3600);
    ::setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(zonedTime(LondonAutumn - 3600).utcOffset, -4 * 3600);
}

TEST(FakeClockOnAnInstant, RunsThroughTheRepeatedHourWithItsFold) {
    InZone zone("Europe/London");
    FakeClock clock;
    clock.setUtc(LondonAutumn - 1);
    EXPECT_FALSE(clock.zonedNow().fold);
    EXPECT_EQ(clock.now().hour, 1);
    clock.advance(1);
    EXPECT_TRUE(clock.zonedNow().fold);
    EXPECT_EQ(clock.now().hour, 1);
    EXPECT_EQ(clock.now().minute, 0);
    EXPECT_EQ(clock.zonedNow().utc, LondonAutumn);
}

}  // namespace
}  // namespace nimbrel
