// The Sample of a poll: its values equal the numbers the old path reads back from the display's
// texts (readingsOf), over the simulated unit's polls and over odd readings and calibrations;
// the derived readings by their formulas over the shown values; and the poller handing each
// listener exactly one Sample a poll with the poll's instant.
#include "platform/clock.h"
#include "station/channels.h"
#include "station/live_display.h"
#include "station/numbers.h"
#include "station/poller.h"
#include "station/readings.h"
#include "station/sample.h"
#include "support/fake_clock.h"
#include "support/simulated_polls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace nimbrel {
namespace {

// Whether the sample holds what readingsOf reads from the same display: every column of the old
// path, by its name in the channel table. A display text in the exponent form ("1E-07%") is
// counted apart: the old path reads only its digits before the E.
testing::AssertionResult sameAsOldPath(const Sample& s, const LiveDisplay& d, int* exponentForms) {
    const Readings r = readingsOf(d);
    for (const ReadingColumn& col : ReadingColumns) {
        const auto id = channelByName(col.name);
        if (!id) return testing::AssertionFailure() << col.name << " is not in the table";
        const double old = r.*col.value, now = s[*id];
        if (std::isnan(old) && std::isnan(now)) continue;
        if (old == now) continue;
        if (exponentForms && std::fabs(now) > 0 &&
            (std::fabs(now) < 1e-4 || std::fabs(now) >= 1e15)) {
            ++*exponentForms;
            continue;
        }
        return testing::AssertionFailure()
               << col.name << ": the display reads " << old << ", the sample holds " << now;
    }
    return testing::AssertionSuccess();
}

using test::SimulatedPolls;

// Keeps the old path's reading of each poll and checks the Sample that follows it.
class Comparing : public PollListener {
  public:
    explicit Comparing(const Clock& clock) : clock_(clock) {}
    void polled(const LiveDisplay& d, const LocalTime&) override {
        ++polls;
        display = d;
        expectedUtc = clock_.zonedNow().utc;
    }
    void sampled(std::shared_ptr<const Sample> s) override {
        ++samples;
        EXPECT_EQ(samples, polls) << "one sample a poll, after its polled()";
        EXPECT_EQ(s->time.utc, expectedUtc);
        EXPECT_TRUE(sameAsOldPath(*s, display, nullptr)) << "poll " << polls;
        last = s;
    }
    int polls = 0, samples = 0;
    std::int64_t expectedUtc = 0;
    LiveDisplay display;
    std::shared_ptr<const Sample> last;

  private:
    const Clock& clock_;
};

TEST(Sample, EveryPollOfTheSimulatedUnitEqualsTheDisplaysNumbers) {
    for (std::uint32_t seed : {1u, 7u}) {
        SimulatedPolls st(unitsim::UnitOptions{.seed = seed});
        Comparing heard(st.clock);
        st.poller.addListener(&heard);
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(st.poller.poll(i % 3 != 0));
            st.clock.advance(0.5);
        }
        EXPECT_EQ(heard.polls, 300);
        EXPECT_EQ(heard.samples, 300);
        ASSERT_TRUE(heard.last);
        EXPECT_TRUE(heard.last->linkUp);
    }
}

TEST(Sample, ListenersFromTheSixteenthFrameGetTheirFirstSampleThere) {
    SimulatedPolls st;
    Comparing early(st.clock), late(st.clock);
    st.poller.addListener(&early);
    st.poller.addListener(&late, Poller::From::RingsFilled);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(st.poller.poll(true));
    EXPECT_EQ(early.samples, 20);
    EXPECT_EQ(late.samples, 20 - RingLength + 1);
    // The same object for both: one Sample a poll.
    EXPECT_EQ(early.last, late.last);
}

// A listener that leaves during polled() hears no sample of that poll.
class Leaving : public PollListener {
  public:
    explicit Leaving(Poller& p) : poller_(p) {}
    void polled(const LiveDisplay&, const LocalTime&) override { poller_.removeListener(this); }
    void sampled(std::shared_ptr<const Sample>) override { ++samples; }
    int samples = 0;

  private:
    Poller& poller_;
};

TEST(Sample, AListenerThatLeftDuringItsPollHearsNoSample) {
    SimulatedPolls st;
    Leaving leaving(st.poller);
    st.poller.addListener(&leaving);
    ASSERT_TRUE(st.poller.poll(false));
    EXPECT_EQ(leaving.samples, 0);
}

TEST(Sample, TheRepeatedHourGivesEachPollItsOwnInstantAndFold) {
    const char* old = std::getenv("TZ");
    const std::string before = old ? old : "";
    useTimeZone("Europe/London");
    {
        SimulatedPolls st;
        st.clock.setUtc(1792890000 - 30);  // 01:59:30 BST, 30 s before the clocks go back
        Comparing heard(st.clock);
        st.poller.addListener(&heard);
        std::vector<std::shared_ptr<const Sample>> got;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(st.poller.poll(false));
            got.push_back(heard.last);
            st.clock.advance(20);
        }
        EXPECT_FALSE(got[0]->time.fold);
        EXPECT_EQ(got[0]->time.local.hour, 1);
        EXPECT_TRUE(got[3]->time.fold);
        EXPECT_EQ(got[3]->time.local.hour, 1);
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_GT(got[i]->time.utc, got[i - 1]->time.utc);
    }
    useTimeZone(before);
}

// Odd readings straight through the display's steps: random raw values, calibrations with
// fractions, negative temperatures, winds past the gauge's end, no span, rain or none.
TEST(Sample, OddReadingsAndCalibrationsEqualTheDisplaysNumbers) {
    std::mt19937 rng(2027);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    StationData s;
    GraphTable g;
    LiveDisplay d;
    DisplayLimits limits;
    int exponentForms = 0;
    for (int i = 0; i < 400; ++i) {
        Calibration c;
        c.Comp[0] = std::to_string(uniform(-20, 20));
        c.Comp[1] = i % 5 == 0 ? "0.123456789012345678" : "0";
        c.Comp[4] = std::to_string(static_cast<int>(uniform(-900, 200)));
        c.Comp[5] = std::to_string(uniform(-600, -400));
        c.TempComp[0] = std::to_string(uniform(-2, 2));
        c.Comp[6] = std::to_string(static_cast<int>(uniform(-30, 30)));
        if (i % 37 == 0) c.Max[2] = c.Min[2];  // no span: the channel reads 0
        if (i % 41 == 0) c.Min[4] = "0";       // no divisor
        s.HumidRaw = std::floor(uniform(0, 0x3000));
        s.SoilRaw = std::floor(uniform(0, 0x3000));
        s.LightRaw = std::floor(uniform(0, 0x3000));
        s.WaterRaw = std::floor(uniform(0, 0x3000));
        s.TempRaw = std::floor(uniform(0, 400));
        s.BaromRaw = std::floor(uniform(0, 4000));
        const double windScale = i % 4 == 0 ? 400 : 40;
        s.WindNRaw = std::floor(uniform(0, windScale));
        s.WindSRaw = std::floor(uniform(0, windScale));
        s.WindWRaw = i % 9 == 0 ? 0 : std::floor(uniform(0, windScale));
        s.WindERaw = std::floor(uniform(0, windScale));
        if (i % 11 == 0) s.WindNRaw = s.WindSRaw = s.WindWRaw = s.WindERaw = 0;
        s.FrameFlags = i % 3 == 0 ? 32 : 0;
        updateLiveDisplay(s, c, g, d, limits, false);
        const auto sample = makeSample(d, ZonedTime{}, 0, true, nullptr);
        ASSERT_TRUE(sameAsOldPath(*sample, d, &exponentForms)) << "case " << i;
    }
    EXPECT_EQ(exponentForms, 0);
}

// Where the old path is wrong: a reading below 0.0001 is written in the exponent form, of which
// readingsOf reads only the digits before the E. The sample holds the number itself.
TEST(Sample, AReadingInTheExponentFormIsItsNumberNotItsFirstDigits) {
    LiveDisplay d;
    d.shown.soil = 1e-07;
    d.SoilQty = screenNumber(d.shown.soil) + "%";
    EXPECT_EQ(d.SoilQty, "1E-07%");
    EXPECT_EQ(readingsOf(d).soil_pct, 1);
    EXPECT_EQ((*makeSample(d, {}, 0, true, nullptr))[ChSoil], 1e-07);
}

TEST(ShownNumber, IsTheNumberTheScreenFormWrites) {
    struct Case {
        double in, out;
    } cases[] = {
        {22.0, 22.0},
        {-3.5, -3.5},
        {-0.0, 0.0},
        {37.254901960784316, 37.2549019607843},
        {1.0 / 3, 0.333333333333333},
        {NAN, 0},  // the display writes "0"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownNumber(c.in), c.out) << c.in;
        EXPECT_EQ(shownNumber(c.in), displayNumber(screenNumber(c.in))) << c.in;
    }
    EXPECT_TRUE(std::isnan(shownNumber(INFINITY)));
    EXPECT_TRUE(std::isnan(displayNumber(screenNumber(INFINITY))));
}

TEST(Sample, DerivedReadingsAreTheirFormulasOverTheShownValues) {
    LiveDisplay d;
    d.shown.temperatureC = 32.2;
    d.shown.humidity = 60;
    d.shown.windKph = 10.8;
    const auto s = makeSample(d, {}, 0, true, nullptr);
    auto tenth = [](double x) { return std::nearbyint(x * 10) / 10; };
    EXPECT_EQ((*s)[ChDewPoint], tenth(dewPointC(32.2, 60)));
    EXPECT_EQ((*s)[ChHeatIndex], tenth(heatIndexC(32.2, 60)));
    EXPECT_EQ((*s)[ChApparentTemperature], tenth(apparentTemperatureC(32.2, 60, 10.8)));
    EXPECT_EQ((*s)[ChHumidex], tenth(humidex(32.2, dewPointC(32.2, 60))));
    // Without the station's derived state the readings of the polls before are none.
    EXPECT_TRUE(std::isnan((*s)[ChPressureTendencyMb]));
    EXPECT_TRUE(std::isnan((*s)[ChWindRun]));
    EXPECT_TRUE(s->text(ChPressureTendency).empty());
    EXPECT_TRUE(std::isnan((*s)[ChWindGust]));  // an interval's, not a poll's
}

TEST(Sample, TheDerivedStateGivesTheTendencyTheWindRunAndTheRainMinutes) {
    DerivedState state;
    LiveDisplay d;
    d.shown.windKph = 12;
    d.Picture1Visible = true;
    std::shared_ptr<const Sample> s;
    // Three hours and a minute of polls every 10 s, the pressure rising 2 mB an hour.
    for (int i = 0; i <= 3 * 360 + 6; ++i) {
        d.shown.pressure = 1000 + std::floor(i / 180.0);  // whole millibars, as displayed
        s = makeSample(d, ZonedTime{.utc = 1783000000 + i * 10, .local = {2026, 7, 2, 8, 0, 0}},
                       1000 + i * 10.0, true, &state);
    }
    EXPECT_EQ((*s)[ChPressureTendencyMb], 6.0);
    EXPECT_EQ(s->text(ChPressureTendency), "rising quickly");
    EXPECT_EQ((*s)[ChPressureTendency], (*s)[ChPressureTendencyMb]);
    EXPECT_NEAR((*s)[ChWindRun], 12 * (3 + 1.0 / 60), 0.05);
    EXPECT_EQ((*s)[ChRainMinutes], 181);
}

}  // namespace
}  // namespace nimbrel
