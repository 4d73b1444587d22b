/*
 * Plays a serial port against a SimulatedUnit in process. send gives text to the unit and adds the
 * answer to arrived_, from which receive cuts pieces, so the port must be open before either.
 * Opening or closing empties that buffer. The factory at the end picks this control or the one for
 * real devices.
 */
#include "unitsim/sim_serial_control.h"

namespace nimbrel::unitsim {

void SimSerialControl::setPortOpen(std::int32_t open) {
    if (open && settings_.portNumber != 1 && settings_.portNumber != 2) {
        throw SerialControlError("COM" + std::to_string(settings_.portNumber) +
                                 " is not a port this program can use");
    }
    if (open && (settings_.baudRate != 9600 || settings_.dataBits != 8)) {
        // The unit talks at 9600 baud, 8 data bits only: anything else reaches it as noise.
        unit_.resumeLive();
    }
    open_ = open != 0;
    arrived_.clear();
    if (!open_) unit_.resumeLive();
}

void SimSerialControl::send(const std::string& text) {
    if (!open_) throw SerialControlError("The serial port is not open");
    if (settings_.baudRate != 9600 || settings_.dataBits != 8) return;
    arrived_ += unit_.receiveFromPc(text);
}

std::string SimSerialControl::receive() {
    if (!open_) return {};
    // A length of 0 or less takes nothing; with 12 characters waiting and a length of 5, three
    // receives give 5, 5 and 2.
    size_t wanted = settings_.replyLength > 0 ? static_cast<size_t>(settings_.replyLength) : 0;
    std::string reply = arrived_.substr(0, wanted);
    arrived_.erase(0, reply.size());
    return reply;
}

}  // namespace nimbrel::unitsim

namespace nimbrel {

std::unique_ptr<SerialControl> makeBoundSerialControl(const DeviceBinding& binding) {
    if (binding.simulate) {
        return std::make_unique<unitsim::SimSerialControl>(
            std::make_unique<unitsim::SimulatedUnit>());
    }
    return std::make_unique<DeviceSerialControl>(binding);
}

}  // namespace nimbrel
