#pragma once
// The serial control the download talks through: the members of the download's call table, in
// the order the download calls them. What binds is the order of the calls, the values passed,
// a port opened at the set speed and data bits on the chosen COM number, the sending of texts
// and a receive that collects up to the reply length and returns what has arrived when the unit
// stops sending.
//
// Members whose role the download leaves open, as this implementation gives them:
//   S1, S2, S3, S4  kept, no effect (no parity, one stop bit, no flow control);
//   S5              kept, no effect;
//   S6              the wait of a receive, in whole seconds: a receive returns what it has once
//                   the unit has sent nothing for this long (5 before the handshake, 2 before
//                   the blocks);
//   M1              drops whatever the port had received before the download began (a send
//                   of "G" does the same, as the live stream may still have been running).
#include "platform/device_binding.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace nimbrel {

class HeldDevice;

// An error of the serial layer itself, such as a port that cannot be opened. The text says
// which device and why.
class SerialControlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SerialControl {
  public:
    virtual ~SerialControl() = default;
    virtual void setReplyLength(std::int32_t n) = 0;  // the handshake's and each block's
    virtual void setS1(std::int32_t v) = 0;
    virtual void setPortNumber(std::int16_t comPort) = 0;
    virtual void setBaudRate(std::int32_t baud) = 0;
    virtual void setDataBits(std::int32_t bits) = 0;
    virtual void setS2(std::int32_t v) = 0;
    virtual void setS3(std::int32_t v) = 0;
    virtual void setS4(bool v) = 0;
    virtual void setS5(bool v) = 0;
    virtual void setS6(std::int16_t v) = 0;
    // 1 opens the port, 0 closes it (closing a closed port does nothing). SerialControlError
    // when the port cannot be opened.
    virtual void setPortOpen(std::int32_t open) = 0;
    virtual void M1() = 0;
    virtual void send(const std::string& text) = 0;
    // Up to the reply length in characters, one per byte; fewer (possibly none) when the unit
    // stopped sending first. Characters beyond the reply length wait for the next receive.
    virtual std::string receive() = 0;
};

// The settings every backend keeps.
struct SerialSettings {
    std::int32_t replyLength = 0;
    std::int32_t s1 = 0, s2 = 0, s3 = 0;
    std::int16_t portNumber = 1;
    std::int32_t baudRate = 9600;
    std::int32_t dataBits = 8;
    bool s4 = false, s5 = false;
    std::int16_t s6 = 0;
};

// A real serial device: COM1 and COM2 are the devices the binding names.
class DeviceSerialControl : public SerialControl {
  public:
    explicit DeviceSerialControl(DeviceBinding binding);
    ~DeviceSerialControl() override;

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
    void M1() override;
    void send(const std::string& text) override;
    std::string receive() override;

  private:
    DeviceBinding binding_;
    SerialSettings settings_;
    void dropInput();
    std::unique_ptr<HeldDevice> port_;  // held for as long as it is open (device_lock.h)
    std::string pending_;               // received beyond the last reply length
    std::string openedName_;            // "COM1 (/dev/ttyS0)": the open port, for error texts
};

}  // namespace nimbrel
