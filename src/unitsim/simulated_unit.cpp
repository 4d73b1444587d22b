#include "unitsim/simulated_unit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nimbrel::unitsim {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Hour = 3600;
constexpr double Day = 24 * Hour;
constexpr double KphPerBalanceUnit = 1.494;  // the conversion's WindScale
constexpr int WindSensorLevel = 517;         // each wind sensor's reading in still air
constexpr std::uint8_t ErasedByte = 0xFF;

// The default calibration spans of the four percentage channels (hi, lo).
struct Span {
    int hi, lo;
};
constexpr Span HumidSpan{0x1533, 0x1209};
constexpr Span SoilSpan{0x2000, 0x0024};
constexpr Span LightSpan{0x0FED, 0x03D2};
constexpr Span WaterSpan{0x0336, 0x0017};

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A mean-reverting random walk, exact for any step, so the live stream's short steps and the
// logger's minutes behave alike: `x` drifts towards `mean`, with `spread` its long-run deviation
// and `memory` the seconds over which it forgets.
double revert(double x, double mean, double spread, double memory, double dt, double noise) {
    double keep = std::exp(-dt / memory);
    return mean + (x - mean) * keep + spread * std::sqrt(1 - keep * keep) * noise;
}

// A listener finds the frame by its sync byte 0, so no other byte of a frame may be 0: neither
// part of a reading. The smallest reading with both parts non-zero is 129.
constexpr int LowestClearReading = 129;

// `x`, moved where neither of its 7-bit parts is 0.
int clearOfSync(int x) {
    if (x < LowestClearReading) return LowestClearReading;
    return x % 128 == 0 ? x + 1 : x;
}

// The reading whose conversion gives exactly the whole percentage `q` (0 to 100); a reading
// whose low byte would be 0 moves one down: x is the highest reading of its percentage, and
// every percentage spans more than two readings. A reading below 129 (water above 86 %) cannot
// be sent and becomes 129.
int readingFor(int q, const Span& s) {
    q = std::clamp(q, 0, 100);
    int x = s.hi - (q * (s.hi - s.lo) + 99) / 100;
    if (x % 128 == 0) --x;
    return clearOfSync(x);
}

int wholePercent(double p) {
    return static_cast<int>(std::lround(std::clamp(p, 0.0, 100.0)));
}

void putPair(std::uint8_t* at, int value) {  // frame order: high part first
    at[0] = static_cast<std::uint8_t>(value >> 7);
    at[1] = static_cast<std::uint8_t>(value & 127);
}

}  // namespace

WeatherScenario::WeatherScenario(std::uint64_t seed, double secondsPerStep, double startHour)
    : rng_(seed), step_(secondsPerStep), seconds_(startHour * Hour) {
    // Each seed starts from its own weather.
    tempOffset_ = 2 * normal();
    cloud_ = std::clamp(0.35 + 0.25 * normal(), 0.0, 1.0);
    pressure_ = std::clamp(1010 + 8 * normal(), 992.0, 1028.0);
    windBase_ = std::clamp(10 + 5 * normal(), 0.0, 35.0);
    windDirection_ = 360 * uniform();
    soil_ = 30 + 30 * uniform();
    water_ = 5 + 20 * uniform();
}

double WeatherScenario::uniform() {
    return static_cast<double>(splitmix(rng_) >> 11) * (1.0 / 9007199254740992.0);
}

double WeatherScenario::normal() {
    double u = uniform();
    double v = uniform();
    return std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * Pi * v);
}

Weather WeatherScenario::next() {
    const double dt = step_;
    Weather w;
    w.hour = std::fmod(seconds_, Day) / Hour;

    // Slow drifts.
    tempOffset_ = revert(tempOffset_, 0, 2, 2 * Day, dt, normal());
    pressure_ = revert(pressure_, 1010, 9, 2 * Day, dt, normal());
    if (pressure_ < 990) pressure_ = 1980 - pressure_;  // reflect at the ends of the range
    if (pressure_ > 1030) pressure_ = 2060 - pressure_;
    double lowPressure = std::clamp((1010 - pressure_) / 20, 0.0, 1.0);
    cloud_ =
        std::clamp(revert(cloud_, 0.3 + 0.5 * lowPressure, 0.25, 3 * Hour, dt, normal()), 0.0, 1.0);

    // Showers: more likely under low pressure, twenty minutes to two hours long.
    if (rainLeft_ > 0) {
        rainLeft_ -= dt;
    } else {
        double perHour = 0.03 + 0.3 * lowPressure;
        if (uniform() < 1 - std::exp(-perHour * dt / Hour)) rainLeft_ = (20 + 100 * uniform()) * 60;
    }
    w.raining = rainLeft_ > 0;
    double cloud = w.raining ? std::max(cloud_, 0.9) : cloud_;

    // The daily cycle: coldest at three in the morning, warmest at three in the afternoon.
    double daily = std::sin(2 * Pi * (w.hour - 9) / 24);
    w.celsius = std::clamp(17.5 + 10 * daily + tempOffset_ - (w.raining ? 2.5 : 0) + 0.1 * normal(),
                           MinCelsius, 30.0);
    double sun = std::sin(2 * Pi * (w.hour - 6) / 24);
    w.lightPercent = sun > 0 ? std::min(100.0, 115 * std::pow(sun, 0.6)) * (1 - 0.7 * cloud) : 0;
    w.humidityPercent = std::clamp(
        95 - 2 * (w.celsius - 5) + 10 * cloud + (w.raining ? 20 : 0) + normal(), 20.0, 100.0);

    // Ground and water follow the rain.
    double hours = dt / Hour;
    soil_ += w.raining ? 12 * hours : -0.3 * (1 + w.lightPercent / 100) * hours;
    water_ += w.raining ? 20 * hours : -1.5 * hours;
    soil_ = std::clamp(soil_, 5.0, 95.0);
    water_ = std::clamp(water_, 0.0, MaxWaterPercent);
    w.soilPercent = soil_;
    w.waterPercent = water_;
    w.millibars = pressure_;

    // Wind: a base speed and a direction that drift, gusts that come and go within a minute,
    // and a direction that swings more in the gusts.
    windBase_ =
        std::clamp(revert(windBase_, 10 + 10 * lowPressure, 6, 6 * Hour, dt, normal()), 0.0, 40.0);
    windDirection_ =
        std::fmod(windDirection_ + 2 * hours + 25 * std::sqrt(hours) * normal() + 720, 360.0);
    gust_ = revert(gust_, 0, 0.35, 30, dt, normal());
    w.windKph = std::clamp(windBase_ * (1 + gust_), 0.0, 60.0);
    w.windFromDegrees =
        std::fmod(windDirection_ + 8 * (1 + std::abs(gust_)) * normal() + 720, 360.0);

    seconds_ += dt;
    return w;
}

RawReadings rawFromWeather(const Weather& w) {
    RawReadings r{};
    // The display shows humidity as 100 minus the computed percentage.
    r[0] = readingFor(100 - wholePercent(w.humidityPercent), HumidSpan);
    r[1] = readingFor(wholePercent(w.soilPercent), SoilSpan);
    r[2] = readingFor(wholePercent(w.lightPercent), LightSpan);
    r[3] = readingFor(wholePercent(w.waterPercent), WaterSpan);

    // Wind: the north - south and west - east balances; km/h = 1.494 x their length. The
    // bearing of the stronger side is where the wind comes from (east: west - east < 0).
    double magnitude = w.windKph / KphPerBalanceUnit;
    double bearing = w.windFromDegrees * Pi / 180;
    int ns = static_cast<int>(std::lround(magnitude * std::cos(bearing)));
    int we = static_cast<int>(std::lround(-magnitude * std::sin(bearing)));
    auto sensors = [](int balance, int& plus, int& minus) {
        int level = WindSensorLevel;
        while ((level + std::max(balance, 0)) % 128 == 0 ||
               (level + std::max(-balance, 0)) % 128 == 0)
            ++level;
        plus = level + std::max(balance, 0);
        minus = level + std::max(-balance, 0);
    };
    sensors(ns, r[4], r[5]);
    sensors(we, r[6], r[7]);

    // Temperature: the divisor 20 gives raw = degrees x 20; the flags ride above the 12 bits.
    int temp = clearOfSync(static_cast<int>(std::lround(std::clamp(w.celsius, 0.0, 204.0) * 20)));
    r[8] = 128 * (w.raining ? RainFlag : 0) + temp;

    // Pressure: mB = 8 raw / 7 - 538 + 950.
    int barom = static_cast<int>(std::lround((w.millibars - 950 + 538) * 7 / 8));
    r[9] = clearOfSync(barom);
    return r;
}

SimulatedUnit::SimulatedUnit(const UnitOptions& options)
    : options_(options), live_(
                             [&] {
                                 std::uint64_t s = options.seed;
                                 return splitmix(s);
                             }(),
                             LiveScenarioSecondsPerFrame, 10.0) {
    if (options.chips < 1 || options.chips > 9)
        throw std::invalid_argument("the chip count must be 1 to 9");
    if (options.rate < 0 || options.rate > 255)
        throw std::invalid_argument("the sample-rate code must be 0 to 255");
    if (options.position < 0 || options.position >= 256 * ChipBytes)
        throw std::invalid_argument("the log position must be 0 to 8388607");
}

const std::vector<std::uint8_t>& SimulatedUnit::eeprom() const {
    std::call_once(filled_, [this] { fillEeprom(); });
    return eeprom_;
}

RawReadings SimulatedUnit::nextReadings() {
    return rawFromWeather(live_.next());
}

std::array<std::uint8_t, 23> SimulatedUnit::frameBytes(const RawReadings& r) {
    return frameBytes(r, 0);
}

std::array<std::uint8_t, 23> SimulatedUnit::frameBytes(const RawReadings& r, unsigned counter) {
    std::array<std::uint8_t, 23> f{};
    f[0] = 0;  // sync
    // Frame bytes 0 and 1: the counter in base 127, offset by one so that neither is 0.
    f[1] = static_cast<std::uint8_t>(1 + counter / 127 % 127);
    f[2] = static_cast<std::uint8_t>(1 + counter % 127);
    for (int ch = 0; ch < 10; ++ch)
        putPair(&f[3 + 2 * ch], r[ch]);
    return f;
}

std::string SimulatedUnit::handshake() const {
    const int p = options_.position;
    std::string reply = UnitIdWord;
    reply += static_cast<char>('0' + options_.chips);
    reply += static_cast<char>(options_.rate);
    reply += static_cast<char>(p / ChipBytes);
    reply += static_cast<char>(p % ChipBytes / 256);
    reply += static_cast<char>(p % 256);
    return reply;
}

std::string SimulatedUnit::receiveFromPc(std::string_view bytes) {
    std::string reply;
    for (char c : bytes) {
        if (c == 'G') {
            downloading_ = true;
            nextBlock_ = 0;
            reply += handshake();
        } else if (c == 'B' && downloading_ && nextBlock_ < blockCount()) {
            auto from = eeprom().begin() + static_cast<long>(nextBlock_) * BlockBytes;
            reply.append(from, from + BlockBytes);
            reply += "\r\n";
            ++nextBlock_;
        }
    }
    return reply;
}

int SimulatedUnit::oldestRecord() const {
    int split = options_.position / RecordBytes;
    bool splits = options_.position % RecordBytes == 0 && split >= 1 && split < recordCount();
    return splits ? split : 0;
}

RawReadings SimulatedUnit::eepromRecord(int k) const {
    RawReadings r{};
    const std::uint8_t* at = eeprom().data() + static_cast<long>(k) * RecordBytes;
    for (int ch = 0; ch < 10; ++ch)
        r[ch] = 128 * at[2 * ch + 1] + at[2 * ch];
    return r;
}

void SimulatedUnit::fillEeprom() const {
    eeprom_.assign(static_cast<size_t>(options_.chips) * ChipBytes, ErasedByte);
    std::uint64_t s = options_.seed ^ 0x10ccedbeefull;
    WeatherScenario logged(splitmix(s), (options_.rate + 1) * 60.0, 0.0);
    const int n = recordCount();
    const int oldest = oldestRecord();
    // The log wraps: the oldest sample sits just after the log position, the newest just
    // before it.
    for (int j = 0; j < n; ++j) {
        RawReadings r = rawFromWeather(logged.next());
        std::uint8_t* at = eeprom_.data() + static_cast<long>((oldest + j) % n) * RecordBytes;
        for (int ch = 0; ch < 10; ++ch) {  // log order: low part first
            at[2 * ch] = static_cast<std::uint8_t>(r[ch] & 127);
            at[2 * ch + 1] = static_cast<std::uint8_t>(r[ch] >> 7);
        }
    }
}

}  // namespace nimbrel::unitsim
