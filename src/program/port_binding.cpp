#include "program/port_binding.h"

#include "platform/serial_device_port_io.h"
#include "platform/waiter.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <chrono>
#include <random>
#include <thread>

namespace nimbrel {

namespace {
// The simulated unit in the process, whose waits for the line's pace go through the waiter the
// window program gives, as the real port's waits do.
class SimulatedPort : public unitsim::SimPortIo {
  public:
    SimulatedPort(unitsim::SimulatedUnit& unit, const Clock& clock)
        : SimPortIo(unit, clock, [this](double seconds) { pause(seconds); }) {}
    void setWaiter(Waiter* waiter) override { waiter_ = waiter; }

  private:
    void pause(double seconds) {
        if (waiter_)
            waiter_->wait(-1, seconds);
        else
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    Waiter* waiter_ = nullptr;
};
}  // namespace

BoundPort bindPort(const DeviceBinding& binding, const Clock& clock, std::ostream& errors) {
    BoundPort bound;
    if (binding.simulate) {
        unitsim::UnitOptions options;
        options.seed = std::random_device{}();
        auto unit = std::make_shared<unitsim::SimulatedUnit>(options);
        bound.port = std::make_unique<SimulatedPort>(*unit, clock);
        bound.owner = unit;
    } else {
        bound.port = std::make_unique<SerialDevicePortIo>(binding, clock, errors);
    }
    return bound;
}

std::string portHint(const DeviceBinding& binding, int comPort) {
    if (binding.simulate) return "";
    const int other = comPort == 1 ? 2 : 1;
    const std::string com = "COM" + std::to_string(comPort);
    return "nimbrel: the settings file selects " + com + " (" + (comPort == 1 ? "3F8h" : "2F8h") +
           "), bound to " + binding.device(comPort) + "; bind another device with --com" +
           std::to_string(comPort) + " PATH, or choose COM" + std::to_string(other) +
           " (bound to " + binding.device(other) + ") in the download window";
}

}  // namespace nimbrel
