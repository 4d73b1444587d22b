#pragma once
// The port backend the device binding asks for: the simulated unit in-process, or the 8250
// register emulation over the bound serial devices.
#include "platform/device_binding.h"
#include "platform/port_io.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace nimbrel {

class Clock;

struct BoundPort {
    std::shared_ptr<void> owner;  // the simulated unit behind an in-process port
    std::unique_ptr<PortIo> port;
};

BoundPort bindPort(const DeviceBinding& binding, const Clock& clock, std::ostream& errors);

// The line printed on standard error at start: which COM port the settings file selects, the
// device bound to it, and how to change either ("" on the simulated unit).
std::string portHint(const DeviceBinding& binding, int comPort);

}  // namespace nimbrel
