#include "shell/port_binding.h"

#include "platform/serial_device_port_io.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

#include <random>

namespace nimbrel {

BoundPort bindPort(const DeviceBinding& binding, const Clock& clock, std::ostream& errors) {
    BoundPort bound;
    if (binding.simulate) {
        unitsim::UnitOptions options;
        options.seed = std::random_device{}();
        auto unit = std::make_shared<unitsim::SimulatedUnit>(options);
        bound.port = std::make_unique<unitsim::SimPortIo>(*unit, clock);
        bound.owner = unit;
    } else {
        bound.port = std::make_unique<SerialDevicePortIo>(binding, clock, errors);
    }
    return bound;
}

}  // namespace nimbrel
