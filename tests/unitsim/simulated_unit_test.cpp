#include "unitsim/simulated_unit.h"

#include "station/conversion.h"
#include "station/station_data.h"
#include "station/unit_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nimbrel::unitsim {
namespace {

// Converts ten raw readings in frame order the way the live poll does, with the default
// calibration and no temperature compensation.
StationData convert(const RawReadings& r) {
    StationData s;
    // Indexed by frame channel, giving the slot in ChannelIn. The order must follow the frame:
    // temperature is channel 8 and the barometer channel 9.
    const int slotOfFrame[10] = {SlotHumid, SlotSoil,  SlotLight, SlotWater, SlotWindN,
                                 SlotWindS, SlotWindW, SlotWindE, SlotTemp,  SlotBarom};
    for (int ch = 0; ch < 10; ++ch)
        s.ChannelIn[slotOfFrame[ch]] = r[ch];
    // Overwrites what the loop stored for channel 8. The flags sit above the low 12 bits, and left
    // in they would be converted as a huge temperature.
    s.ChannelIn[SlotTemp] = r[8] % 4096;  // without the flag bits
    // Replaces the raw values in ChannelIn by converted ones and leaves millibars in BaromRaw,
    // which after decodeFrame alone holds the raw reading.
    ProcessData(s, Calibration{});
    return s;
}

// The humidity slot runs the other way from the displayed figure: 95 % is held as 5.
double displayedHumidity(const StationData& s) {
    return 100 - s.ChannelIn[SlotHumid];
}

TEST(SimulatedUnitFrames, DecodeToTheReadingsSent) {
    SimulatedUnit unit(UnitOptions{.seed = 5});
    for (unsigned n = 0; n < 2000; ++n) {
        RawReadings r = unit.nextReadings();
        auto bytes = SimulatedUnit::frameBytes(r, n);
        ASSERT_EQ(bytes[0], 0) << "sync";
        StationData s;
        // RawFrame leaves out the sync, so bytes[k] lands in RawFrame[k - 1]. The failure messages
        // below count bytes the same way.
        std::copy(bytes.begin() + 1, bytes.end(), s.RawFrame.begin());
        decodeFrame(s);
        const double got[10] = {s.HumidRaw, s.SoilRaw,  s.LightRaw, s.WaterRaw, s.WindNRaw,
                                s.WindSRaw, s.WindWRaw, s.WindERaw, s.TempRaw,  s.BaromRaw};
        for (int ch = 0; ch < 10; ++ch) {
            int want = ch == 8 ? r[8] % 4096 : r[ch];
            ASSERT_EQ(got[ch], want) << "frame " << n << " channel " << ch;
        }
        // 224 is the top three bits of a byte. r[8] / 128 is the high byte as sent, whose lower
        // five bits belong to the temperature.
        ASSERT_EQ(s.FrameFlags, (r[8] / 128) & 224);
        for (int k = 1; k < 23; ++k) {
            // Only the sync is 0, so a listener that starts mid-frame finds the next frame.
            ASSERT_NE(bytes[k], 0) << "frame " << n << " byte " << k - 1;
            // After the sync and two counter bytes, channel ch has its high byte at 3 + 2 * ch.
            // For the temperature that is 3 + 16 = 19, the one byte whose flags can take it past
            // 127.
            if (k != 19) {
                ASSERT_LE(bytes[k], 127) << "byte " << k - 1 << " carries 7 bits";
            }
        }
    }
}

TEST(SimulatedUnitFrames, TemperatureHighByteCarriesTheFlags) {
    // 656 is 5 * 128 + 16, so the temperature alone gives the bytes 5 and 16, and the flag is
    // added to the 5.
    RawReadings r{5000, 4000, 2000, 400, 600, 600, 600, 600, 128 * RainFlag + 656, 520};
    auto bytes = SimulatedUnit::frameBytes(r, 0);
    EXPECT_EQ(bytes[19], RainFlag + 5);
    EXPECT_EQ(bytes[20], 16);
    EXPECT_EQ(bytes[3], 5000 / 128);  // high part first
    EXPECT_EQ(bytes[4], 5000 % 128);
}

TEST(RawFromWeather, ConvertsBackToTheWeatherWithinTheChannelsResolution) {
    struct Case {
        double celsius, humidity, soil, light, water, mb, kph, from;
        bool rain;
    } cases[] = {
        {6.5, 95, 20, 0, 0, 990, 0, 0, false},          {30, 45, 80, 100, 85, 1030, 30, 90, false},
        {17.45, 60, 50, 55, 10, 1012.3, 12, 225, true}, {22.8, 70, 5, 97, 60, 999.4, 45, 315, true},
        {12.3, 100, 95, 3, 30, 1005, 7.5, 180, false},  {8.8, 20, 41, 74, 2, 1021, 20, 10, false},
    };
    for (const Case& c : cases) {
        Weather w;
        w.celsius = c.celsius;
        w.humidityPercent = c.humidity;
        w.soilPercent = c.soil;
        w.lightPercent = c.light;
        w.waterPercent = c.water;
        w.millibars = c.mb;
        w.windKph = c.kph;
        w.windFromDegrees = c.from;
        w.raining = c.rain;
        RawReadings r = rawFromWeather(w);
        StationData s = convert(r);
        SCOPED_TRACE(testing::Message()
                     << c.celsius << " C, " << c.mb << " mB, " << c.kph << " km/h from " << c.from);
        // The default calibration gives 1/20 C per raw step, so 0.1 allows two steps.
        EXPECT_NEAR(s.ChannelIn[SlotTemp], c.celsius, 0.1);
        EXPECT_NEAR(s.BaromRaw, c.mb, 1.2);
        EXPECT_EQ(displayedHumidity(s), std::round(c.humidity));
        EXPECT_EQ(s.ChannelIn[SlotSoil], std::round(c.soil));
        EXPECT_EQ(s.ChannelIn[SlotLight], std::round(c.light));
        EXPECT_EQ(s.ChannelIn[SlotWater], std::round(c.water));
        EXPECT_NEAR(s.WindKph, c.kph, 1.5);
        if (c.kph > 5) {
            // Takes the shorter way round the circle. For an angle of 358 and a wind from 2, off
            // is 356, and min(356, 4) gives the true error of 4.
            double off = std::fmod(std::abs(s.WindAngle - c.from) + 360, 360);
            EXPECT_LT(std::min(off, 360 - off), 8) << "angle " << s.WindAngle;
        }
        EXPECT_EQ((r[8] / 128) & 224, c.rain ? RainFlag : 0);
        // The upper limit is 256 * 128: a larger reading would have a high part that does not fit
        // in one byte.
        for (int v : r)
            EXPECT_TRUE(v > 0 && v < 16384 * 2) << v;
    }
}

TEST(RawFromWeather, WeatherBeyondTheSendableReadingsStillLeavesTheSyncByteAlone) {
    // A reading below 129 would put a 0 into the frame, which a listener takes for the sync
    // byte: it would then read every later frame out of step.
    struct Case {
        double celsius, water;
        // What the station shows for the weather asked for. 6.4 C is raw 128 and 12.8 C is raw
        // 256, both with a low byte of 0, so the reading sent must be a step away, such as 129 for
        // 6.45 C. The 0.05 tolerance below covers that step.
        double shownCelsius, shownWater;
    } cases[] = {{5, 10, 6.4, 10}, {0, 10, 6.4, 10}, {6.4, 100, 6.4, 86}, {12.8, 90, 12.8, 86}};
    for (const Case& c : cases) {
        Weather w;
        w.celsius = c.celsius;
        w.waterPercent = c.water;
        RawReadings r = rawFromWeather(w);
        auto bytes = SimulatedUnit::frameBytes(r, 0);
        for (int k = 1; k < 23; ++k)
            EXPECT_NE(bytes[k], 0) << c.celsius << " C, byte " << k - 1;
        StationData s = convert(r);
        EXPECT_NEAR(s.ChannelIn[SlotTemp], c.shownCelsius, 0.05) << c.celsius;
        EXPECT_EQ(s.ChannelIn[SlotWater], c.shownWater) << c.water;
    }
}

TEST(SimulatedUnitFrames, NoSeedEverPutsAZeroAfterTheSync) {
    // Two days of live frames for several seeds, cold nights and wet spells included.
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SimulatedUnit unit(UnitOptions{.seed = seed});
        // At 24 ms a frame this is 2880 s of line time, and the weather runs 60 times faster,
        // which makes 48 hours.
        for (int n = 0; n < 120000; ++n) {
            auto f = unit.nextFrame();
            for (int k = 1; k < 23; ++k)
                ASSERT_NE(f[k], 0) << "seed " << seed << " frame " << n << " byte " << k - 1;
        }
    }
}

// The logged samples in time order: from the oldest record on, wrapping at the end of memory.
std::vector<StationData> loggedWeather(const SimulatedUnit& unit) {
    // With 1638 records and the oldest at 1637, the order is 1637, 0, 1 and so on to 1636.
    std::vector<StationData> out;
    const int n = unit.recordCount();
    for (int j = 0; j < n; ++j)
        out.push_back(convert(unit.eepromRecord((unit.oldestRecord() + j) % n)));
    return out;
}

TEST(SimulatedUnitScenario, HasDailyCyclesAndStaysInItsRanges) {
    // Nine chips at ten minutes a record: about a hundred days.
    SimulatedUnit unit(UnitOptions{.seed = 11, .chips = 9, .position = 0, .rate = 9});
    auto days = loggedWeather(unit);
    // 9 * 32768 bytes over 20 bytes a record is 14745.6; the last 12 bytes are too few for a
    // record.
    ASSERT_EQ(days.size(), 14745u);
    int raining = 0, dark = 0, bright = 0;
    double minDir = 360, maxDir = 0, maxKph = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        const StationData& s = days[i];
        ASSERT_GE(s.ChannelIn[SlotTemp], MinCelsius) << i;
        ASSERT_LE(s.ChannelIn[SlotTemp], 30) << i;
        ASSERT_GE(s.BaromRaw, 989) << i;
        ASSERT_LE(s.BaromRaw, 1031) << i;
        for (int slot : {SlotHumid, SlotSoil, SlotLight, SlotWater}) {
            ASSERT_GE(s.ChannelIn[slot], 0) << i;
            ASSERT_LE(s.ChannelIn[slot], 100) << i;
        }
        ASSERT_LT(s.WindKph, 100) << i;
        // convert strips the flags, so rain has to be read from the raw record. Position 0 makes
        // record 0 the oldest, so i serves as both time index and memory index.
        raining += unit.eepromRecord(static_cast<int>(i))[8] >= 128 * RainFlag;  // not wrapped
        dark += s.ChannelIn[SlotLight] == 0;
        bright += s.ChannelIn[SlotLight] > 50;
        minDir = std::min(minDir, s.WindAngle);
        maxDir = std::max(maxDir, s.WindAngle);
        maxKph = std::max(maxKph, s.WindKph);
    }
    // Each day (144 records) runs through a warm afternoon and a cool night.
    for (size_t day = 0; day + 144 <= days.size(); day += 144) {
        // Both start outside the temperatures possible here, so the first record of the day sets
        // them. The loop takes whole days only: 102 of them, with 57 records left over.
        double lo = 99, hi = -99;
        for (size_t i = day; i < day + 144; ++i) {
            lo = std::min(lo, days[i].ChannelIn[SlotTemp]);
            hi = std::max(hi, days[i].ChannelIn[SlotTemp]);
        }
        EXPECT_GT(hi - lo, 8) << "day " << day / 144;
    }
    EXPECT_GT(raining, 50);  // showers now and then
    EXPECT_LT(raining, static_cast<int>(days.size()) / 2);
    EXPECT_GT(dark, 4000);            // nights
    EXPECT_GT(bright, 2000);          // sunny middays
    EXPECT_GT(maxDir - minDir, 300);  // the wind comes round
    EXPECT_GT(maxKph, 25);            // and gusts
}

TEST(SimulatedUnitScenario, LiveWindGustsAndVeersAboutADriftingDirection) {
    SimulatedUnit unit(UnitOptions{.seed = 3});
    double lo = 1e9, hi = 0;
    int changes = 0;
    double last = -1;
    for (int n = 0; n < 2500; ++n) {  // a minute of frames, an hour of weather
        StationData s = convert(unit.nextReadings());
        lo = std::min(lo, s.WindKph);
        hi = std::max(hi, s.WindKph);
        // last is -1 before the first frame, which therefore has nothing to differ from and is not
        // counted.
        changes += last >= 0 && s.WindAngle != last;
        last = s.WindAngle;
    }
    EXPECT_GT(hi - lo, 5);
    EXPECT_GT(changes, 1000);
}

TEST(SimulatedUnitDownload, HandshakeCarriesChipsRateAndPosition) {
    struct Case {
        int chips, rate, position;
        // The expected last three bytes of the handshake, numbered from 1, so c10 is h[9]. The
        // middle one has a weight of 256 but stops at 127, because the first counts units of
        // 32768. 294900 is 8 * 32768 + 127 * 256 + 244.
        int c10, c11, c12;
    } cases[] = {
        {1, 0, 0, 0, 0, 0},
        {2, 4, 200, 0, 0, 200},
        {9, 255, 294900, 8, 127, 244},
        {3, 59, 32768 + 300, 1, 1, 44},
        {9, 17, 8388607, 255, 127, 255},
    };
    for (const Case& c : cases) {
        SimulatedUnit unit(
            UnitOptions{.seed = 1, .chips = c.chips, .position = c.position, .rate = c.rate});
        std::string h = unit.handshake();
        ASSERT_EQ(h.size(), 12u);
        EXPECT_EQ(h.substr(0, 7), "NIMBREL");
        EXPECT_EQ(h[7], '0' + c.chips);
        // Where char is signed, a rate of 255 would otherwise read as -1.
        auto code = [&](int i) { return static_cast<unsigned char>(h[i]); };
        EXPECT_EQ(code(8), c.rate);
        EXPECT_EQ(code(9), c.c10);
        EXPECT_EQ(code(10), c.c11);
        EXPECT_EQ(code(11), c.c12);
        EXPECT_EQ(32768 * code(9) + 256 * code(10) + code(11), c.position);
    }
}

TEST(SimulatedUnitDownload, AnswersEachBWithTheNextBlockUntilTheLogEnds) {
    SimulatedUnit unit(UnitOptions{.seed = 2, .chips = 2});
    EXPECT_EQ(unit.receiveFromPc("B"), "");  // not before the handshake
    EXPECT_FALSE(unit.downloading());
    // The x is passed over and the G after it still answered, so stray bytes from the PC do not
    // spoil the handshake.
    EXPECT_EQ(unit.receiveFromPc("xG"), unit.handshake());
    EXPECT_TRUE(unit.downloading());
    std::string log;
    // Two chips of 128 blocks each. The CR LF after each block is framing and must be left out of
    // log, or every later byte offset would be wrong.
    for (int j = 0; j < 256; ++j) {
        std::string block = unit.receiveFromPc("B");
        ASSERT_EQ(block.size(), 258u) << j;
        ASSERT_EQ(block.substr(256), "\r\n") << j;
        log += block.substr(0, 256);
    }
    EXPECT_EQ(unit.receiveFromPc("B"), "");  // after the last block: nothing
    ASSERT_EQ(log.size(), 2u * 32768);
    auto sameByte = [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; };
    EXPECT_TRUE(std::equal(log.begin(), log.end(), unit.eeprom().begin(), sameByte));
    // A record reads as 128 x second byte + first byte, and runs on across block boundaries:
    // record 12 begins at data byte 241 of block 1 and ends at data byte 4 of block 2.
    auto byte = [&](int i) { return static_cast<std::uint8_t>(log[i]); };
    RawReadings r12 = unit.eepromRecord(12);
    // Record 12 starts at byte 12 * 20 = 240. The log stores the low part first, the reverse of a
    // live frame.
    EXPECT_EQ(r12[0], 128 * byte(241) + byte(240));
    EXPECT_EQ(r12[9], 128 * byte(259) + byte(258));
    // "G" again starts over.
    EXPECT_EQ(unit.receiveFromPc("G"), unit.handshake());
    EXPECT_EQ(unit.receiveFromPc("B").substr(0, 256), log.substr(0, 256));
    unit.resumeLive();
    EXPECT_FALSE(unit.downloading());
}

TEST(SimulatedUnitDownload, LogPositionMarksWhereTheLogWrapped) {
    // Read from just after the position, a wrapped log is the same time sequence as a log that
    // has not wrapped; positions that end no whole record split nothing.
    const UnitOptions plain{.seed = 8, .chips = 1, .position = 0, .rate = 4};
    SimulatedUnit unwrapped(plain);
    struct Case {
        // A position that is a multiple of 20 makes position / 20 the oldest record: 200 gives 10.
        // 210 falls inside a record and gives 0. 32760 gives 1638, one past the last record, which
        // wraps to 0.
        int position, oldest;
    } cases[] = {{200, 10}, {210, 0}, {20, 1}, {32760, 0}, {32740, 1637}};
    for (const Case& c : cases) {
        UnitOptions o = plain;
        o.position = c.position;
        SimulatedUnit unit(o);
        EXPECT_EQ(unit.oldestRecord(), c.oldest) << c.position;
        const int n = unit.recordCount();
        // 32768 / 20 is 1638 with 8 bytes left over.
        ASSERT_EQ(n, 1638);
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(unit.eepromRecord((c.oldest + j) % n), unwrapped.eepromRecord(j))
                << "position " << c.position << ", sample " << j;
    }
}

// The logged memory is made on its first reading: live frames drawn before it, a download
// begun before it or a record read first all find the same memory.
TEST(SimulatedUnitDownload, TheLogIsTheSameWhateverComesBeforeItsFirstReading) {
    const UnitOptions o{.seed = 11, .chips = 2, .position = 640, .rate = 9};
    SimulatedUnit first(o);
    const std::vector<std::uint8_t> log = first.eeprom();
    SimulatedUnit afterFrames(o);
    for (int n = 0; n < 500; ++n)
        afterFrames.nextFrame();
    EXPECT_EQ(afterFrames.eeprom(), log);
    SimulatedUnit downloaded(o);
    downloaded.receiveFromPc("G");
    const std::string block = downloaded.receiveFromPc("B");
    ASSERT_EQ(block.size(), 258u);
    EXPECT_TRUE(
        std::equal(block.begin(), block.begin() + 256, log.begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    SimulatedUnit recordFirst(o);
    EXPECT_EQ(recordFirst.eepromRecord(100), first.eepromRecord(100));
    EXPECT_EQ(recordFirst.eeprom(), log);
}

TEST(SimulatedUnitSeed, SameSeedSameUnitOtherSeedOtherWeather) {
    UnitOptions a{.seed = 42, .chips = 3, .position = 400, .rate = 2};
    SimulatedUnit one(a), two(a);
    UnitOptions b = a;
    b.seed = 43;
    SimulatedUnit other(b);
    int differ = 0;
    for (int n = 0; n < 1000; ++n) {
        auto f = one.nextFrame();
        ASSERT_EQ(f, two.nextFrame()) << n;
        // Draws from the third unit on every pass, so all three stay at the same frame number and
        // the counter bytes cannot cause a difference. Some frames may still coincide, hence 900
        // and not 1000 below.
        differ += f != other.nextFrame();
    }
    EXPECT_GT(differ, 900);
    EXPECT_EQ(one.eeprom(), two.eeprom());
    EXPECT_NE(one.eeprom(), other.eeprom());
}

TEST(SimulatedUnitOptions, OutOfRangeOptionsAreRefused) {
    // Each entry breaks one limit, the others keeping their defaults. Chips run from 1 to 9, a
    // single digit in the handshake, and rate from 0 to 255, one byte. The last position is one
    // more than the 8388607 that the three position bytes can carry.
    UnitOptions bad[] = {{.chips = 0},  {.chips = 10},    {.rate = -1},
                         {.rate = 256}, {.position = -1}, {.position = 256 * 32768}};
    for (const UnitOptions& o : bad)
        EXPECT_THROW(SimulatedUnit{o}, std::invalid_argument);
}

}  // namespace
}  // namespace nimbrel::unitsim
