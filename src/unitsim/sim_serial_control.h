#pragma once
// The serial control on the simulated unit, in process: what is sent goes to the unit at once,
// and a receive takes up to the reply length of what the unit answered. Both COM numbers reach
// the same unit.
#include "platform/serial_control.h"
#include "unitsim/simulated_unit.h"

#include <memory>
#include <string>

namespace nimbrel::unitsim {

class SimSerialControl : public SerialControl {
  public:
    explicit SimSerialControl(SimulatedUnit& unit) : unit_(unit) {}
    // A control with a unit of its own.
    explicit SimSerialControl(std::unique_ptr<SimulatedUnit> unit)
        : owned_(std::move(unit)), unit_(*owned_) {}

    void setReplyLength(std::int32_t n) override { settings_.replyLength = n; }
    void setS1(std::int32_t v) override { settings_.s1 = v; }
    void setPortNumber(std::int16_t comPort) override { settings_.portNumber = comPort; }
    void setBaudRate(std::int32_t baud) override { settings_.baudRate = baud; }
    void setDataBits(std::int32_t bits) override { settings_.dataBits = bits; }
    void setS2(std::int32_t v) override { settings_.s2 = v; }
    void setS3(std::int32_t v) override { settings_.s3 = v; }
    void setS4(bool v) override { settings_.s4 = v; }
    void setS5(bool v) override { settings_.s5 = v; }
    void setS6(std::int16_t v) override { settings_.s6 = v; }
    void setPortOpen(std::int32_t open) override;
    void M1() override { arrived_.clear(); }
    void send(const std::string& text) override;
    std::string receive() override;

    bool isOpen() const { return open_; }
    const SerialSettings& settings() const { return settings_; }

  private:
    std::unique_ptr<SimulatedUnit> owned_;
    SimulatedUnit& unit_;
    SerialSettings settings_;
    bool open_ = false;
    std::string arrived_;
};

}  // namespace nimbrel::unitsim

namespace nimbrel {

// The serial control the device binding asks for: with --simulate a simulated unit of its own
// (the default unit options), otherwise the bound serial devices.
std::unique_ptr<SerialControl> makeBoundSerialControl(const DeviceBinding& binding);

}  // namespace nimbrel
