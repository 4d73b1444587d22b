#pragma once
// The simulated sensor unit: a weather scenario turned into raw readings through the inverse of
// the default calibration, the live stream (sync byte 0 plus a 22-byte frame), and the download
// protocol over an EEPROM image. Deterministic for a given seed.
#include <array>
#include <cstdint>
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
    int chips = 2;          // 1 to 9
    int position = 200;     // log position: a byte offset into the log memory
    int rate = 4;           // sample-rate code c9: the unit logs every rate + 1 minutes
};

// Ten raw readings in frame order (Humid, Soil, Light, Water, Wind0..3, Temp with its flag
// bits in the top of the 15-bit pair, Barom).
using RawReadings = std::array<int, 10>;

class SimulatedUnit {
public:
    explicit SimulatedUnit(const UnitOptions& options = {});

    // The next live sample of the scenario, and the 23 bytes the unit sends for it: sync byte 0
    // then the 22-byte frame.
    RawReadings nextReadings();
    static std::array<std::uint8_t, 23> frameBytes(const RawReadings& r);
    std::array<std::uint8_t, 23> nextFrame() { return frameBytes(nextReadings()); }

    // Download protocol: the bytes the PC sent; returns what the unit answers. "G" switches the
    // unit to download and answers the 12-character handshake; each "B" then answers the next
    // 256-byte block followed by CR LF. Other bytes are ignored.
    std::string receiveFromPc(std::string_view bytes);
    bool downloading() const { return downloading_; }

    std::string handshake() const;
    const std::vector<std::uint8_t>& eeprom() const { return eeprom_; }
    // Record k (0-based, memory order) of the EEPROM image, as the D file shows it.
    RawReadings eepromRecord(int k) const;
    const UnitOptions& options() const { return options_; }

private:
    UnitOptions options_;
    std::uint64_t rng_;
    double tick_ = 0;
    std::vector<std::uint8_t> eeprom_;
    bool downloading_ = false;
    int nextBlock_ = 0;
    // scenario state: the implementation keeps what it needs here
    double windDirection_ = 0, windSpeed_ = 0, pressure_ = 1010, humidity_ = 60;
};

}  // namespace nimbrel::unitsim
