#pragma once
// The port backend the device binding asks for: the simulated unit in-process, or the 8250
// register emulation over the bound serial devices.
#include "platform/device_binding.h"
#include "platform/port_io.h"

#include <iosfwd>
#include <memory>

namespace nimbrel {

class Clock;

struct BoundPort {
    std::shared_ptr<void> owner;  // the simulated unit behind an in-process port
    std::unique_ptr<PortIo> port;
};

BoundPort bindPort(const DeviceBinding& binding, const Clock& clock, std::ostream& errors);

}  // namespace nimbrel
