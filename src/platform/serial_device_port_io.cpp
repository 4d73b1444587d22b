#include "platform/serial_device_port_io.h"

#include "platform/waiter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {

namespace {

constexpr int Com1Address = 0x3F8;
constexpr int Com2Address = 0x2F8;
constexpr int LcrDivisorAccess = 0x80;
constexpr int LsrTransmitterIdle = 0x60;  // holding register and shift register empty
constexpr int IirNoInterrupt = 0x01;
constexpr int FcrClearReceive = 0x02;

struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed Speeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                            {150, B150},      {200, B200},     {300, B300},     {600, B600},
                            {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                            {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                            {115200, B115200}};

// The standard speed closest to `baud`.
const Speed& nearestSpeed(int baud) {
    const Speed* best = &Speeds[0];
    for (const Speed& s : Speeds)
        if (std::abs(s.baud - baud) < std::abs(best->baud - baud)) best = &s;
    return *best;
}

int pollMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    double ms = std::ceil(seconds * 1000.0);
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Sleeps in the OS for up to `seconds` (a silent port's wait).
void sleepInPoll(double seconds) {
    int ms = pollMilliseconds(seconds);
    if (ms > 0) ::poll(nullptr, 0, ms);
}

}  // namespace

UartLine uartLine(int lcr, int divisor, int baud) {
    UartLine line;
    line.baud = divisor > 0 ? nearestSpeed(UartClockHz / divisor).baud : baud;
    line.dataBits = 5 + (lcr & 3);
    line.stopBits = (lcr & 4) ? 2 : 1;
    line.parity = (lcr & 8) ? ((lcr & 16) ? 'E' : 'O') : 'N';
    return line;
}

std::string deviceFailureReason(int comPort, const std::string& path, int err, long holder) {
    std::string com = "COM" + std::to_string(comPort) + " is silent: ";
    switch (err) {
    case EACCES:
    case EPERM:
        return com + "permission denied on " + path + ": add your user to the dialout group";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return com + "no device at " + path +
               ": check that it is plugged in, or bind another with --com" +
               std::to_string(comPort);
    case EBUSY:
        return com + heldDeviceText(path, holder) + "; a serial device has one reader at a time";
    case ENOTTY:
        return com + path + " is not a serial device";
    case EIO:
        return com + path + " stopped answering (unplugged?)";
    default:
        return com + "cannot open " + path + ": " + std::strerror(err);
    }
}

SerialDevicePortIo::SerialDevicePortIo(const DeviceBinding& binding, const Clock& clock,
                                       std::ostream& errors)
    : clock_(clock), errors_(errors) {
    ports_[0].comPort = 1;
    ports_[0].path = binding.com1;
    ports_[1].comPort = 2;
    ports_[1].path = binding.com2;
}

SerialDevicePortIo::~SerialDevicePortIo() = default;

std::string SerialDevicePortIo::heldElsewhere(int address) {
    int offset = 0;
    Port* p = portAt(address, offset);
    if (!p) return "";
    ensureOpen(*p);
    return p->held ? deviceFailureReason(p->comPort, p->path, EBUSY, p->holder) : "";
}

SerialDevicePortIo::Port* SerialDevicePortIo::portAt(int address, int& offset) {
    if (address >= Com1Address && address < Com1Address + 8) {
        offset = address - Com1Address;
        return &ports_[0];
    }
    if (address >= Com2Address && address < Com2Address + 8) {
        offset = address - Com2Address;
        return &ports_[1];
    }
    return nullptr;
}

bool SerialDevicePortIo::ensureOpen(Port& p) {
    if (p.fd >= 0) return true;
    if (p.everTried && clock_.elapsedSeconds() - p.lastAttempt < ReopenIntervalSeconds)
        return false;
    openDevice(p);
    return p.fd >= 0;
}

void SerialDevicePortIo::openDevice(Port& p) {
    p.everTried = true;
    p.lastAttempt = clock_.elapsedSeconds();
    // Read-only: the live link only listens. Held for as long as it is open: two readers of
    // one line would each see broken frames.
    p.held = false;
    if (!p.device.open(p.path, O_RDONLY)) {
        p.held = p.device.error() == EBUSY;
        p.holder = p.device.holder();
        report(p, p.device.error() == ENOLCK
                      ? "COM" + std::to_string(p.comPort) + " is silent: " + p.device.problem()
                      : deviceFailureReason(p.comPort, p.path, p.device.error(), p.holder));
        return;
    }
    const int fd = p.device.fd();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        int err = errno == EINVAL ? ENOTTY : errno;
        p.device.close();
        report(p, deviceFailureReason(p.comPort, p.path, err));
        return;
    }
    p.fd = fd;
    p.reasonShown = false;
    p.reason.clear();
    p.fifo.clear();
    forgetTaken(p);
    applyLine(p);
    // A freshly opened UART holds nothing: what the OS kept from before is not for this reader.
    ::tcflush(fd, TCIFLUSH);
}

void SerialDevicePortIo::release() {
    for (Port& p : ports_) {
        if (p.fd >= 0) p.device.close();
        p.fd = -1;
        p.fifo.clear();
        forgetTaken(p);
        // Taken again at the next access, at once, and a failure then is reported afresh.
        p.everTried = false;
        p.held = false;
        p.reasonShown = false;
        p.reason.clear();
    }
}

void SerialDevicePortIo::pause(double seconds) {
    if (waiter_)
        waiter_->wait(-1, seconds);
    else
        sleepInPoll(seconds);
}

void SerialDevicePortIo::lose(Port& p, int err) {
    p.device.close();
    p.fd = -1;
    p.lastAttempt = clock_.elapsedSeconds();
    p.fifo.clear();
    forgetTaken(p);
    report(p, deviceFailureReason(p.comPort, p.path, err));
}

std::string SerialDevicePortIo::silenceReason(int address) const {
    for (const Port& p : ports_)
        if (address >= (p.comPort == 1 ? Com1Address : Com2Address) &&
            address < (p.comPort == 1 ? Com1Address : Com2Address) + 8)
            return p.fd < 0 ? p.reason : std::string();
    return {};
}

void SerialDevicePortIo::report(Port& p, const std::string& reason) {
    p.reason = reason;
    if (p.reasonShown) return;
    p.reasonShown = true;
    errors_ << reason << '\n';
    errors_.flush();
}

void SerialDevicePortIo::applyLine(Port& p) {
    termios t{};
    if (::tcgetattr(p.fd, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= CLOCAL | CREAD | sizes[p.wanted.dataBits - 5];
    if (p.wanted.stopBits == 2) t.c_cflag |= CSTOPB;
    if (p.wanted.parity != 'N') {
        t.c_cflag |= PARENB;
        if (p.wanted.parity == 'O') t.c_cflag |= PARODD;
    }
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at hang-up
    t.c_cc[VTIME] = 0;
    speed_t code = nearestSpeed(p.wanted.baud).code;
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    ::tcsetattr(p.fd, TCSANOW, &t);
    p.applied = p.wanted;
}

namespace {
double characterSeconds(const UartLine& l) {
    return (1.0 + l.dataBits + (l.parity == 'N' ? 0 : 1) + l.stopBits) / std::max(l.baud, 1);
}
}  // namespace

bool SerialDevicePortIo::leftAlone(const Port& p) const {
    return leftAlone(p, clock_.elapsedSeconds());
}

bool SerialDevicePortIo::leftAlone(const Port& p, double now) {
    return now - p.lastRead > UartFifoBytes * characterSeconds(p.applied);
}

namespace {
// What a terminal holds for its reader before the kernel keeps the rest back (N_TTY's buffer,
// one byte short of 4096 in raw mode).
constexpr int TerminalBufferBytes = 4095;
}  // namespace

void SerialDevicePortIo::drain(Port& p, bool listening) {
    if (p.fd < 0) return;
    // One call moves at most what the FIFO holds, whatever the device keeps sending: a line
    // that floods never keeps the reader here. While the reader listens, what does not fit yet
    // stays with the OS for the next call. After a pause only the newest bytes fit; older input
    // is dropped as a UART overrun would. The bytes a read took beyond the FIFO's room count as
    // the OS's throughout.
    if (!listening) {
        int waiting = 0;
        if (::ioctl(p.fd, FIONREAD, &waiting) != 0) waiting = 0;
        if (waiting >= TerminalBufferBytes) {
            // A backlog that filled the terminal's own buffer: the kernel hands on the rest of
            // it a moment later, where it would pass for fresh input. All of it goes, so the
            // next byte read is one that arrived after the pause.
            ::tcflush(p.fd, TCIFLUSH);
            p.overrun = p.overrun || waiting > 0 || !p.fifo.empty() || p.takenCount > 0;
            p.fifo.clear();
            forgetTaken(p);
            return;
        }
        const size_t extra = static_cast<size_t>(std::max(waiting, 0)) + p.takenCount;
        size_t drop = extra > UartFifoBytes ? extra - UartFifoBytes : 0;
        if (drop > 0) p.overrun = true;
        while (p.fifo.size() + std::min<size_t>(extra, UartFifoBytes) > UartFifoBytes) {
            p.fifo.pop_front();
            p.overrun = true;
        }
        // The oldest go first: those already taken, then the OS's.
        const size_t fromTaken = std::min(drop, p.takenCount);
        p.takenHead += fromTaken;
        p.takenCount -= fromTaken;
        drop -= fromTaken;
        std::uint8_t scratch[4096];
        while (drop > 0) {  // bounded by what was waiting when the call began
            ssize_t n = ::read(p.fd, scratch, std::min(drop, sizeof scratch));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            drop -= static_cast<size_t>(n);
        }
    }
    const size_t room = UartFifoBytes - std::min<size_t>(p.fifo.size(), UartFifoBytes);
    if (room == 0) return;
    if (p.takenCount == 0) {
        for (;;) {
            // Taken first, so what does not fit yet is at the front of what was taken. Without
            // a pause, what the OS held was kept: as much as it holds comes in one read.
            const size_t want = listening ? TakenBytes : room;
            ssize_t n = ::read(p.fd, p.taken.data(), want);
            if (n > 0) {
                p.takenHead = 0;
                p.takenCount = static_cast<size_t>(n);
                break;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            lose(p, n == 0 ? EIO : errno);
            return;
        }
    }
    const size_t moved = std::min(room, p.takenCount);
    p.fifo.push(p.taken.data() + p.takenHead, moved);
    p.takenHead += moved;
    p.takenCount -= moved;
    if (p.takenCount == 0) p.takenHead = 0;
}

void SerialDevicePortIo::Out32(int address, int value) {
    int offset = 0;
    Port* p = portAt(address, offset);
    if (!p) return;
    value &= 0xFF;
    ensureOpen(*p);
    bool latch = p->lcr & LcrDivisorAccess;
    switch (offset) {
    case 0:
        if (latch) p->divisorLow = value;
        // Otherwise the transmit register: the live link never sends anything.
        break;
    case 1:
        (latch ? p->divisorHigh : p->ier) = value;
        break;
    case 2:
        if (value & FcrClearReceive) p->fifo.clear();
        break;
    case 3:
        p->lcr = value;
        if (!(value & LcrDivisorAccess)) {
            // The reader programs the same line before every byte: worked out once.
            const int divisor = 256 * p->divisorHigh + p->divisorLow;
            if (value != p->wantedLcr || divisor != p->wantedDivisor) {
                p->wanted = uartLine(value, divisor, p->wanted.baud);
                p->wantedLcr = value;
                p->wantedDivisor = divisor;
            }
            if (p->fd >= 0 && !(p->wanted == p->applied)) applyLine(*p);
        }
        break;
    case 4:
        p->mcr = value;
        break;
    case 7:
        p->scratch = value;
        break;
    default:
        break;
    }
}

int SerialDevicePortIo::Inp32(int address) {
    int offset = 0;
    Port* p = portAt(address, offset);
    if (!p) return 0xFF;  // nothing on the bus
    bool latch = p->lcr & LcrDivisorAccess;
    switch (offset) {
    case 0: {
        if (latch) return p->divisorLow;
        const double now = clock_.elapsedSeconds();
        if (p->fifo.empty() && ensureOpen(*p)) drain(*p, !leftAlone(*p, now));
        p->lastRead = now;
        if (p->fifo.empty()) return 0;
        int byte = p->fifo.front();
        p->fifo.pop_front();
        return byte;
    }
    case 1:
        return latch ? p->divisorHigh : p->ier;
    case 2:
        return IirNoInterrupt;
    case 3:
        return p->lcr;
    case 4:
        return p->mcr;
    case 5: {
        // The OS is asked only when the FIFO has run dry, or after a pause (when what it holds
        // is stale): a status read per byte costs no system call, nor a look at the clock more
        // than once.
        const double now = clock_.elapsedSeconds();
        if ((p->fifo.empty() || leftAlone(*p, now)) && ensureOpen(*p))
            drain(*p, !leftAlone(*p, now));
        p->lastRead = now;
        return LsrTransmitterIdle | (p->fifo.empty() ? 0 : LsrDataReady) |
               (std::exchange(p->overrun, false) ? LsrOverrunError : 0);
    }
    case 7:
        return p->scratch;
    default:
        return 0;
    }
}

void SerialDevicePortIo::waitForData(int address, double maxSeconds) {
    waitForBytes(address, UartTriggerBytes, maxSeconds);
}

void SerialDevicePortIo::waitForBytes(int address, int bytes, double maxSeconds) {
    int offset = 0;
    Port* p = portAt(address, offset);
    if (!p) {
        pause(maxSeconds);
        return;
    }
    if (!p->fifo.empty()) return;
    if (!ensureOpen(*p)) {
        pause(maxSeconds);
        return;
    }
    // A reader that has just looked (the status read before this wait) found nothing; poll
    // tells at once when something came since.
    if (leftAlone(*p)) {
        drain(*p, false);
        p->lastRead = clock_.elapsedSeconds();
        if (!p->fifo.empty() || p->fd < 0) return;
    }
    // Like a 16550 whose receive interrupt waits for its trigger level, the reader lets the
    // characters it is about to take gather before it looks, and wakes once for all of them
    // rather than once for each handful the OS passes on. What the OS holds already is not
    // waited for again.
    int waiting = 0;
    if (::ioctl(p->fd, FIONREAD, &waiting) != 0) waiting = 0;
    const int missing = std::max(bytes - std::max(waiting, 0) - static_cast<int>(p->takenCount), 0);
    const double gather = std::min(maxSeconds, missing * characterSeconds(p->applied));
    if (gather > 0) {
        if (waiter_) {
            waiter_->wait(-1, gather);
        } else {
            timespec ts{static_cast<time_t>(gather),
                        static_cast<long>(std::fmod(gather, 1.0) * 1e9)};
            ::nanosleep(&ts, nullptr);
        }
        maxSeconds -= gather;
    }
    // Mostly the bytes are there by now: they are read at once, without another wake.
    drain(*p, true);
    if (p->fd < 0) {
        pause(maxSeconds);  // the device is gone
        return;
    }
    if (!p->fifo.empty()) {
        p->lastRead = clock_.elapsedSeconds();
        return;
    }
    if (!(maxSeconds > 0)) return;
    pollfd pfd{p->fd, POLLIN, 0};
    int r = 0;
    if (waiter_) {
        // The waiter returns when the device has something to say or the time is up; poll
        // then tells which, at once.
        waiter_->wait(p->fd, maxSeconds);
        r = ::poll(&pfd, 1, 0);
    } else {
        r = ::poll(&pfd, 1, pollMilliseconds(maxSeconds));
    }
    if (r <= 0) return;  // time is up, or a signal: the caller looks again
    if (pfd.revents & POLLIN) {
        drain(*p, true);  // it came while the reader was waiting for it
        p->lastRead = clock_.elapsedSeconds();
        if (p->fd >= 0) return;
    } else if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lose(*p, EIO);
    }
    // The device is gone: wait out the rest as a silent port would. The time already spent in
    // poll was next to nothing, as a hang-up is reported at once.
    pause(maxSeconds);
}

}  // namespace nimbrel
