#include "platform/serial_control.h"

#include "platform/device_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace nimbrel {

namespace {
tcflag_t dataBitsOf(std::int32_t bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed Speeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                            {150, B150},      {200, B200},     {300, B300},     {600, B600},
                            {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                            {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                            {115200, B115200}};

bool speedCode(std::int32_t baud, speed_t& code) {
    for (const Speed& s : Speeds)
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    return false;
}

std::string comName(int comPort) {
    return "COM" + std::to_string(comPort);
}

std::string errorText(int err) {
    return std::strerror(err);
}
}  // namespace

DeviceSerialControl::DeviceSerialControl(DeviceBinding binding) : binding_(std::move(binding)) {}

DeviceSerialControl::~DeviceSerialControl() = default;

void DeviceSerialControl::setPortOpen(std::int32_t open) {
    if (!open) {
        port_.reset();
        pending_.clear();
        return;
    }
    if (port_) return;
    const int com = settings_.portNumber;
    if (com != 1 && com != 2) {
        throw SerialControlError(comName(com) + " is not a port this program can use");
    }
    const std::string& device = binding_.device(com);
    auto port = std::make_unique<HeldDevice>();
    if (!port->open(device, O_RDWR)) {
        const std::string why = port->error() == EBUSY
                                    ? heldDeviceText(device, port->holder()) +
                                          "; a serial device has one user at a time"
                                : port->error() == ENOLCK ? port->problem()
                                                          : errorText(port->error());
        throw SerialControlError("The serial port " + comName(com) + " (" + device +
                                 ") could not be opened: " + why);
    }
    termios t{};
    if (::tcgetattr(port->fd(), &t) != 0) {
        throw SerialControlError("The serial port " + comName(com) + " (" + device +
                                 ") could not be opened: it is not a serial device");
    }
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | dataBitsOf(settings_.dataBits);
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at hang-up
    t.c_cc[VTIME] = 0;
    speed_t code = B9600;
    const bool known = speedCode(settings_.baudRate, code);
    if (!known || ::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0 ||
        ::tcsetattr(port->fd(), TCSANOW, &t) != 0) {
        throw SerialControlError(
            "The serial port " + comName(com) + " (" + device + ") could not be set to " +
            std::to_string(settings_.baudRate) +
            " baud: " + (known ? errorText(errno) : std::string("no such speed")));
    }
    port_ = std::move(port);
    openedName_ = comName(com) + " (" + device + ")";
    pending_.clear();
}

void DeviceSerialControl::dropInput() {
    if (!port_) return;
    ::tcflush(port_->fd(), TCIFLUSH);
    char buf[4096];
    while (::read(port_->fd(), buf, sizeof buf) > 0) {
    }
    pending_.clear();
}

void DeviceSerialControl::M1() {
    dropInput();
}

void DeviceSerialControl::send(const std::string& text) {
    if (!port_) throw SerialControlError("The serial port is not open");
    // A request starts a conversation: what the unit sent before it (its live stream) is not
    // part of the answer.
    if (text == "G") dropInput();
    const int waitMs = std::max(1000, settings_.s6 * 1000);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(port_->fd(), text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{port_->fd(), POLLOUT, 0};
            if (::poll(&pfd, 1, waitMs) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        throw SerialControlError("Sending to the serial port " + openedName_ + " failed: " +
                                 (n < 0 ? errorText(errno) : std::string("nothing was taken")));
    }
}

std::string DeviceSerialControl::receive() {
    const size_t wanted =
        settings_.replyLength > 0 ? static_cast<size_t>(settings_.replyLength) : 0;
    const int waitMs = std::max<int>(settings_.s6, 0) * 1000;
    std::string reply;
    reply.swap(pending_);
    if (port_) {
        bool lost = false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(port_->fd(), buf, sizeof buf);
            if (n > 0) {
                reply.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                lost = true;
                break;
            }
            if (reply.size() >= wanted) break;  // all of it, and nothing more waiting
            // A wait that ends with nothing sent: what has come is the reply.
            pollfd pfd{port_->fd(), POLLIN, 0};
            const int r = ::poll(&pfd, 1, waitMs);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            if (!(pfd.revents & POLLIN)) {
                lost = true;
                break;
            }
        }
        if (lost) {
            // A read fails when the line was hung up or the device went away; the system's own
            // text for it tells the user nothing.
            throw SerialControlError("The unit stopped answering on the serial port " +
                                     openedName_ + " after " + std::to_string(reply.size()) +
                                     " of " + std::to_string(wanted) +
                                     " characters: the line was hung up or the device went away.");
        }
    }
    if (reply.size() > wanted) {
        pending_.assign(reply, wanted, std::string::npos);
        reply.resize(wanted);
    }
    return reply;
}

}  // namespace nimbrel
