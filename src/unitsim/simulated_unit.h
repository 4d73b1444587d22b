#pragma once
// The simulated sensor unit: a weather scenario turned into raw readings through the inverse of
// the default calibration, the live stream (sync byte 0 plus a 22-byte frame), and the download
// protocol over an EEPROM image. Deterministic for a given seed.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::unitsim {

// The seven letters that begin the unit's handshake reply.
inline constexpr const char* UnitIdWord = "NIMBREL";
inline constexpr int ChipBytes = 32768;
inline constexpr int BlockBytes = 256;
inline constexpr int RecordBytes = 20;

struct UnitOptions {
    std::uint32_t seed = 1;
    int chips = 2;       // 1 to 9
    int position = 200;  // log position: a byte offset into the log memory
    int rate = 4;        // sample-rate code c9: the unit logs every rate + 1 minutes
};

// Ten raw readings in frame order (Humid, Soil, Light, Water, Wind0..3, Temp with its flag
// bits in the top of the 15-bit pair, Barom).
using RawReadings = std::array<int, 10>;

// The rain flag among the three flag bits that share the temperature's high byte.
inline constexpr int RainFlag = 32;
// Scenario seconds that pass between two live frames: the live stream runs the weather 60 times
// faster than the clock, so a day's cycle passes in 24 minutes of watching.
inline constexpr double LiveScenarioSecondsPerFrame = 0.024 * 60;

// The scenario's limits where the channels' readings would drop below 129, the smallest with
// both 7-bit parts non-zero (a 0 in a frame would read as the sync byte): 6.5 degrees C is a
// temperature reading of 130, 85 % water one of 143.
inline constexpr double MinCelsius = 6.5;
inline constexpr double MaxWaterPercent = 85;

// The weather at one moment, in the units the program shows.
struct Weather {
    double hour = 0;              // time of day of the scenario, 0 to below 24
    double celsius = 15;          // MinCelsius to 30
    double humidityPercent = 60;  // as displayed: 100 is saturated air
    double soilPercent = 40;
    double lightPercent = 0;
    double waterPercent = 10;  // 0 to MaxWaterPercent
    double millibars = 1010;   // 990 to 1030
    double windKph = 0;
    double windFromDegrees = 0;  // bearing the wind comes from: north 0, east 90
    bool raining = false;
};

// A plausible weather sequence, the same for the same seed and step: a daily temperature and
// light cycle, humidity that follows temperature and rain, drifting pressure, gusty wind veering
// about a drifting direction, and a shower now and then (more likely when the pressure is low).
class WeatherScenario {
  public:
    WeatherScenario(std::uint64_t seed, double secondsPerStep, double startHour);
    Weather next();

  private:
    double uniform();
    double normal();

    std::uint64_t rng_;
    double step_;
    double seconds_;
    double tempOffset_ = 0, cloud_ = 0.3, pressure_ = 1010, windBase_ = 8, windDirection_ = 225;
    double gust_ = 0, soil_ = 40, water_ = 10;
    double rainLeft_ = 0;  // seconds of the current shower still to come
};

// The raw readings that give `w` through the default calibration (the inverse of the
// conversion): every reading lies inside its calibrated span, so the program shows `w` back
// within the resolution of the channels.
RawReadings rawFromWeather(const Weather& w);

class SimulatedUnit {
  public:
    // Throws std::invalid_argument for options outside their ranges (chips 1 to 9, rate 0 to
    // 255, position 0 to below 256 x 32768).
    explicit SimulatedUnit(const UnitOptions& options = {});

    // The next live sample of the scenario, and the 23 bytes the unit sends for it: sync byte 0
    // then the 22-byte frame. Frame bytes 0 and 1 carry a 14-bit frame counter.
    RawReadings nextReadings();
    static std::array<std::uint8_t, 23> frameBytes(const RawReadings& r);
    static std::array<std::uint8_t, 23> frameBytes(const RawReadings& r, unsigned counter);
    std::array<std::uint8_t, 23> nextFrame() { return frameBytes(nextReadings(), frameCount_++); }

    // Download protocol: the bytes the PC sent; returns what the unit answers. "G" switches the
    // unit to download and answers the 12-character handshake; each "B" then answers the next
    // 256-byte block followed by CR LF; after the last block "B" gets no answer. "G" again starts
    // over. Other bytes are ignored.
    std::string receiveFromPc(std::string_view bytes);
    bool downloading() const { return downloading_; }
    // Back to the live stream (the unit does this when the PC has gone quiet).
    void resumeLive() { downloading_ = false; }
    int blocksSent() const { return nextBlock_; }
    int blockCount() const { return options_.chips * (ChipBytes / BlockBytes); }

    std::string handshake() const;
    // The logged memory, made on its first reading (a start that downloads nothing makes none).
    const std::vector<std::uint8_t>& eeprom() const;
    // Record k (0-based, memory order) of the EEPROM image, as the D file shows it.
    RawReadings eepromRecord(int k) const;
    int recordCount() const { return options_.chips * ChipBytes / RecordBytes; }
    // The memory record that holds the oldest logged sample: the one after the log position when
    // the position ends a whole record, else record 0 (the log has not wrapped).
    int oldestRecord() const;
    const UnitOptions& options() const { return options_; }

  private:
    void fillEeprom() const;

    UnitOptions options_;
    WeatherScenario live_;
    unsigned frameCount_ = 0;
    mutable std::once_flag filled_;
    mutable std::vector<std::uint8_t> eeprom_;
    bool downloading_ = false;
    int nextBlock_ = 0;
};

}  // namespace nimbrel::unitsim
