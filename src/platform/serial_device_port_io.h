#pragma once
// The real port backend: emulates the 8250/16550 registers of COM1 (0x3F8..0x3FF) and COM2
// (0x2F8..0x2FF) on top of two serial devices. Divisor latch writes set the baud (115200 /
// divisor), the line control register sets the character format (termios raw mode), the line
// status register's bit 0 says a byte is waiting and reading the base address returns it.
//
// Like the hardware it holds only a 16-byte receive FIFO: when the port has been left alone for
// longer than the FIFO takes to fill (16 characters at the line's speed), whatever the OS has
// buffered meanwhile is drained into it keeping the newest 16 bytes, so a poll after a pause sees
// fresh data, not a backlog; the next line status read shows the loss (its overrun bit, once), so
// a reader in the middle of a frame knows the frame has a gap. While the reader listens, nothing
// the device hands over is lost, however many bytes the OS delivers at once (a pseudo-terminal or
// USB adapter passes whole frames in one go): what does not fit in the FIFO yet stays with the OS.
// Each access moves at most a FIFO's worth, so a device that floods the line never keeps the reader
// in the backend. Waits block in poll(2). Nothing is ever transmitted.
//
// The device is held exclusively for as long as it is open (device_lock.h): from the first
// access after the start or a release() to the next release() (the window program releases it
// whenever polling stops). A device that cannot be opened behaves as a silent port; the reason
// goes once to the error stream. After a failure or a lost device it is tried again at most
// once a second. With a waiter (waiter.h) the waits go through it instead of blocking alone.
#include "platform/clock.h"
#include "platform/device_binding.h"
#include "platform/device_lock.h"
#include "platform/port_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace nimbrel {

inline constexpr int UartClockHz = 115200;  // the PC UART's divisor base
inline constexpr int UartFifoBytes = 16;
inline constexpr int UartTriggerBytes = 8;  // the characters a plain wait lets gather first
inline constexpr double ReopenIntervalSeconds = 1.0;

// The receive FIFO: at most UartFifoBytes bytes, oldest first.
class ByteFifo {
  public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    void clear() { head_ = count_ = 0; }
    std::uint8_t front() const { return bytes_[head_]; }
    void pop_front() {
        head_ = (head_ + 1) % UartFifoBytes;
        --count_;
    }
    // Appends what fits of `n` bytes.
    void push(const std::uint8_t* data, size_t n) {
        for (size_t k = 0; k < n && count_ < UartFifoBytes; ++k)
            bytes_[(head_ + count_++) % UartFifoBytes] = data[k];
    }

  private:
    std::array<std::uint8_t, UartFifoBytes> bytes_{};
    size_t head_ = 0, count_ = 0;
};

// The line settings the registers describe.
struct UartLine {
    int baud = 9600;
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2
    char parity = 'N';  // 'N', 'E' or 'O'
    bool operator==(const UartLine&) const = default;
};

// The line settings of a line control register value and a divisor (0 keeps `baud`).
UartLine uartLine(int lcr, int divisor, int baud);

// The text written when `path` (standing for COM `comPort`) cannot be used, for an errno value.
// `holder` names the process that holds a busy device (0 when unknown).
std::string deviceFailureReason(int comPort, const std::string& path, int err, long holder = 0);

class SerialDevicePortIo : public PortIo {
  public:
    // The most one read takes from the OS: a frame and more, in one system call.
    static constexpr size_t TakenBytes = 256;

    // `errors` receives the one-line reasons for unusable devices (std::cerr in the program).
    SerialDevicePortIo(const DeviceBinding& binding, const Clock& clock, std::ostream& errors);
    ~SerialDevicePortIo() override;
    SerialDevicePortIo(const SerialDevicePortIo&) = delete;
    SerialDevicePortIo& operator=(const SerialDevicePortIo&) = delete;

    void Out32(int address, int value) override;
    int Inp32(int address) override;
    void waitForData(int address, double maxSeconds) override;
    // Sleeps first for as long as the bytes the OS does not hold yet take on the line, then
    // waits for the first of them: a frame arriving in handfuls wakes the reader once.
    void waitForBytes(int address, int bytes, double maxSeconds) override;
    std::string heldElsewhere(int address) override;
    void setWaiter(Waiter* waiter) override { waiter_ = waiter; }
    void release() override;

    // The line settings last applied to the device of a COM number (for diagnostics and tests).
    UartLine appliedLine(int comPort) const { return ports_[comPort == 1 ? 0 : 1].applied; }
    bool isOpen(int comPort) const { return ports_[comPort == 1 ? 0 : 1].fd >= 0; }
    // The reason last reported for the device of the port at `address` while it stays unusable.
    std::string silenceReason(int address) const override;

  private:
    struct Port {
        int comPort = 0;
        std::string path;
        HeldDevice device;
        int fd = -1;
        bool held = false;  // the last open was refused: another program holds the device
        long holder = 0;
        bool everTried = false;
        double lastAttempt = 0;
        bool reasonShown = false;  // the current failure has been reported
        std::string reason;        // the current failure; empty while the device is open
        double lastRead = -1e300;  // when the reader last looked at the line (status or data)
        // Registers.
        int lcr = 3;
        int ier = 0;
        int mcr = 0;
        int scratch = 0;
        int divisorLow = 12;
        int divisorHigh = 0;
        UartLine wanted;
        int wantedLcr = -1, wantedDivisor = -1;  // what `wanted` was worked out from
        UartLine applied;
        ByteFifo fifo;
        // What one read took from the OS beyond the FIFO's room: still the OS's as far as the
        // FIFO goes (counted with what the OS holds after a pause), handed on without another
        // system call.
        std::array<std::uint8_t, TakenBytes> taken{};
        size_t takenHead = 0, takenCount = 0;
        bool overrun = false;  // bytes were lost since the line status last said so
    };

    Port* portAt(int address, int& offset);
    bool ensureOpen(Port& p);
    void openDevice(Port& p);
    void lose(Port& p, int err);
    void report(Port& p, const std::string& reason);
    void applyLine(Port& p);
    bool leftAlone(const Port& p) const;
    static bool leftAlone(const Port& p, double now);
    void drain(Port& p, bool listening);
    static void forgetTaken(Port& p) { p.takenHead = p.takenCount = 0; }
    // Waits `seconds` with nothing to watch (a silent port, the gathering of characters).
    void pause(double seconds);

    const Clock& clock_;
    std::ostream& errors_;
    std::array<Port, 2> ports_;
    Waiter* waiter_ = nullptr;
};

}  // namespace nimbrel
