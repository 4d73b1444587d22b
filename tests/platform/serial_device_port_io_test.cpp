#include "platform/serial_device_port_io.h"
#include "platform/waiter.h"

#include "platform/device_lock.h"
#include "support/fake_clock.h"
#include "support/test_pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace nimbrel {
namespace {

using test::Pty;

constexpr int Com1 = 0x3F8;
constexpr int Com2 = 0x2F8;

// Waits (in poll, bounded) until the port reports a byte; returns the bytes it then reads.
std::vector<int> readAll(PortIo& port, int base) {
    std::vector<int> got;
    for (int tries = 0; tries < 50 && !(port.Inp32(base + 5) & 1); ++tries)
        port.waitForData(base, 0.1);
    while (port.Inp32(base + 5) & 1)
        got.push_back(port.Inp32(base));
    return got;
}

void program(PortIo& port, int base, int divisor, int lcr) {
    port.Out32(base + 3, 128);
    port.Out32(base, divisor & 0xFF);
    port.Out32(base + 1, divisor >> 8);
    port.Out32(base + 3, lcr);
    port.Out32(base + 1, 0);
}

class SerialDevicePortIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pty.slave, 0) << "no pseudo-terminal available";
        binding.com1 = "/nonexistent/nimbrel-com1";
        binding.com2 = pty.path;
    }
    Pty pty;
    DeviceBinding binding;
    FakeClock clock;
    std::ostringstream errors;
};

TEST(UartLine, FollowsTheLineControlRegisterAndTheDivisor) {
    struct Case {
        int lcr, divisor;
        UartLine line;
    } cases[] = {
        {3, 12, {9600, 8, 1, 'N'}},    {3, 1, {115200, 8, 1, 'N'}},   {0x1B, 3, {38400, 8, 1, 'E'}},
        {0x0E, 384, {300, 7, 2, 'O'}}, {0x00, 6, {19200, 5, 1, 'N'}}, {3, 0, {4800, 8, 1, 'N'}},
        {3, 7, {19200, 8, 1, 'N'}},  // 16457 baud is no standard speed: the nearest is taken
    };
    for (const Case& c : cases) {
        UartLine got = uartLine(c.lcr, c.divisor, 4800);
        EXPECT_EQ(got, c.line) << "LCR " << c.lcr << ", divisor " << c.divisor << ": " << got.baud
                               << " " << got.dataBits << got.parity << got.stopBits;
    }
}

TEST_F(SerialDevicePortIoTest, ProgrammingTheUartSetsTheDeviceToRawModeAtTheBaud) {
    struct Case {
        int divisor;
        speed_t speed;
    } cases[] = {{12, B9600}, {1, B115200}, {96, B1200}, {3, B38400}};
    SerialDevicePortIo port(binding, clock, errors);
    for (const Case& c : cases) {
        program(port, Com2, c.divisor, 3);
        termios t = pty.line();
        EXPECT_EQ(cfgetispeed(&t), c.speed) << "divisor " << c.divisor;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);  // no lines, echo, signals
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    }
    program(port, Com2, 12, 0x1B);
    EXPECT_EQ(port.appliedLine(2), (UartLine{9600, 8, 1, 'E'}));
    // The divisor reads back while the latch is open.
    port.Out32(Com2 + 3, 128);
    EXPECT_EQ(port.Inp32(Com2), 12);
    EXPECT_EQ(port.Inp32(Com2 + 1), 0);
    EXPECT_EQ(port.Inp32(Com2 + 3), 128);
}

TEST_F(SerialDevicePortIoTest, EveryByteValueArrivesUnchangedAndInOrder) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    std::vector<int> got;
    for (int from = 0; from < 256; from += 16) {  // no more than the FIFO at a time
        std::vector<int> chunk;
        for (int b = from; b < from + 16; ++b)
            chunk.push_back(b);
        pty.send(chunk);
        auto part = readAll(port, Com2);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), 256u);  // CR, LF, ^C, XON, XOFF, DEL and 8-bit bytes pass as they are
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(got[b], b);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(SerialDevicePortIoTest, AfterAPauseOnlyTheNewest16BytesAreKept) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);  // opens the device: nothing waiting
    std::vector<int> backlog;
    for (int b = 1; b <= 200; ++b)
        backlog.push_back(b);
    pty.send(backlog);
    ASSERT_TRUE(pty.queued(200));
    clock.advance(1.0);  // the program does not look at the port for a second
    std::vector<int> newest;
    for (int b = 185; b <= 200; ++b)
        newest.push_back(b);
    EXPECT_EQ(readAll(port, Com2), newest);
    EXPECT_EQ(port.Inp32(Com2 + 5), 0x60);  // empty again, transmitter idle
}

TEST_F(SerialDevicePortIoTest, ABacklogLongerThanTheTerminalHoldsIsDroppedWhole) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    std::vector<int> backlog;
    for (int i = 0; i < 8000; ++i)  // twice what the terminal hands over at once
        backlog.push_back(1 + i % 100);
    pty.send(backlog);
    ASSERT_TRUE(pty.queued(4000));
    clock.advance(1.0);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    for (int i = 0; i < 20; ++i) {  // nothing of it turns up later either
        port.waitForData(Com2, 0.005);
        clock.advance(0.001);
        EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0) << i;
    }
    pty.send({0, 7, 8});
    EXPECT_EQ(readAll(port, Com2), (std::vector<int>{0, 7, 8}));
}

TEST_F(SerialDevicePortIoTest, AListeningReaderGetsAllTheDeviceHandsOverAtOnce) {
    // 16 characters take 16.7 ms at 9600 baud 8N1: a reader back within that time has lost
    // nothing, however many bytes the OS delivers in one go (a whole frame with its sync).
    struct Case {
        double away;
        size_t kept;
    } cases[] = {{0, 23}, {0.010, 23}, {0.016, 23}, {0.018, 16}, {5, 16}};
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    port.Inp32(Com2 + 5);
    for (const Case& c : cases) {
        std::vector<int> frame{0};
        for (int b = 1; b < 23; ++b)
            frame.push_back(b);
        pty.send(frame);
        ASSERT_TRUE(pty.queued(23));
        clock.advance(c.away);
        // The status tells of the loss, once: the reader knows the bytes it reads have a gap.
        const int status = port.Inp32(Com2 + 5);
        EXPECT_EQ(status & LsrOverrunError, c.kept == 23 ? 0 : LsrOverrunError) << c.away;
        auto got = readAll(port, Com2);
        EXPECT_EQ(port.Inp32(Com2 + 5) & LsrOverrunError, 0);
        ASSERT_EQ(got.size(), c.kept) << "away " << c.away << " s";
        EXPECT_EQ(got.back(), 22);
        EXPECT_EQ(got.front(), c.kept == 23 ? 0 : 7) << "away " << c.away << " s";
    }
}

TEST_F(SerialDevicePortIoTest, AFrameTheDeviceHandsOverAtOnceIsTakenInOneRead) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    port.Inp32(Com2 + 5);
    std::vector<int> frame{0};
    for (int b = 1; b < 23; ++b)
        frame.push_back(b);
    pty.send(frame);
    ASSERT_TRUE(pty.queued(23));
    ASSERT_EQ(port.Inp32(Com2 + 5) & 1, 1);
    int left = -1;
    ASSERT_EQ(::ioctl(pty.slave, FIONREAD, &left), 0);
    EXPECT_EQ(left, 0) << "the rest of the frame waits for another system call";
    EXPECT_EQ(readAll(port, Com2), frame);
}

TEST_F(SerialDevicePortIoTest, BytesTakenBeyondTheFifoAreDroppedAfterAPauseAsTheSystemsWouldBe) {
    // The status read takes the whole frame, 16 bytes into the FIFO; the reader takes 4 of
    // them and looks away. Of the 7 taken beyond the FIFO and the 10 that come meanwhile only
    // the newest 16 are kept, and the status tells of the loss.
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    port.Inp32(Com2 + 5);
    std::vector<int> frame;
    for (int b = 0; b < 23; ++b)
        frame.push_back(b);
    pty.send(frame);
    ASSERT_TRUE(pty.queued(23));
    for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(port.Inp32(Com2 + 5) & 1, 1);
        EXPECT_EQ(port.Inp32(Com2), b);
    }
    clock.advance(1.0);
    std::vector<int> later;
    for (int b = 100; b < 110; ++b)
        later.push_back(b);
    pty.send(later);
    ASSERT_TRUE(pty.queued(10));
    EXPECT_EQ(port.Inp32(Com2 + 5) & LsrOverrunError, LsrOverrunError);
    std::vector<int> newest{17, 18, 19, 20, 21, 22};
    newest.insert(newest.end(), later.begin(), later.end());
    EXPECT_EQ(readAll(port, Com2), newest);
}

TEST_F(SerialDevicePortIoTest, WhatArrivesDuringAWaitIsKeptWhole) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    std::vector<int> frame{0};
    for (int b = 1; b < 23; ++b)
        frame.push_back(b);
    pty.send(frame);
    ASSERT_TRUE(pty.queued(23));
    port.waitForData(Com2, 2.0);  // the data is there: returns at once
    std::vector<int> got;
    while (port.Inp32(Com2 + 5) & 1)
        got.push_back(port.Inp32(Com2));
    EXPECT_EQ(got, frame);
}

TEST_F(SerialDevicePortIoTest, InputFromBeforeTheDeviceWasOpenedIsNotDelivered) {
    pty.send({5, 6, 7});
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    pty.send({8});
    EXPECT_EQ(readAll(port, Com2), std::vector<int>{8});
}

TEST_F(SerialDevicePortIoTest, NothingIsEverTransmitted) {
    SerialDevicePortIo port(binding, clock, errors);
    program(port, Com2, 12, 3);
    for (int b : {int('G'), int('B'), 0, 255})
        port.Out32(Com2, b);     // the transmit register
    port.Out32(Com2 + 4, 0x0B);  // modem control
    EXPECT_FALSE(pty.unitReceivedSomething());
}

TEST_F(SerialDevicePortIoTest, TheTwoComPortsListenToTheirOwnDevices) {
    Pty other;
    ASSERT_GE(other.slave, 0);
    binding.com1 = other.path;
    SerialDevicePortIo port(binding, clock, errors);
    port.Inp32(Com1 + 5);
    port.Inp32(Com2 + 5);
    other.send({11, 12});
    pty.send({21});
    EXPECT_EQ(readAll(port, Com1), (std::vector<int>{11, 12}));
    EXPECT_EQ(readAll(port, Com2), std::vector<int>{21});
    EXPECT_EQ(port.Inp32(0x3E8 + 5), 0xFF);  // COM3 is not there
}

TEST_F(SerialDevicePortIoTest, AnUnopenableDeviceIsSilentAndSaysWhyOnce) {
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(errors.str(), "");  // nothing is opened before the port is used
    for (int i = 0; i < 5; ++i) {
        program(port, Com1, 12, 3);
        EXPECT_EQ(port.Inp32(Com1 + 5), 0x60);
        port.waitForData(Com1, 0);
        clock.advance(2.5);  // long enough for another attempt each time
    }
    EXPECT_EQ(errors.str(), "COM1 is silent: no device at /nonexistent/nimbrel-com1: check that "
                            "it is plugged in, or bind another with --com1\n");
    EXPECT_FALSE(port.isOpen(1));
    // The same reason for the link-failure dialogue, for the port's addresses only.
    EXPECT_EQ(port.silenceReason(Com1), "COM1 is silent: no device at /nonexistent/nimbrel-com1: "
                                        "check that it is plugged in, or bind another with --com1");
    EXPECT_EQ(port.silenceReason(Com1 + 5), port.silenceReason(Com1));
    EXPECT_EQ(port.silenceReason(0x3E8), "");
}

TEST_F(SerialDevicePortIoTest, AFileThatIsNoTerminalIsSilent) {
    std::string file = testing::TempDir() + "nimbrel-not-a-tty";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("data that must never be read as received bytes", f);
    std::fclose(f);
    binding.com2 = file;
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(port.Inp32(Com2 + 5), 0x60);
    EXPECT_EQ(port.Inp32(Com2), 0);
    EXPECT_EQ(errors.str(), "COM2 is silent: " + file + " is not a serial device\n");
    std::remove(file.c_str());
}

// With a waiter (the window program's) every wait goes through it: on the device's descriptor
// while the device is open, on the time alone for a silent port.
struct RecordingWaiter : Waiter {
    void wait(int fd, double seconds) override {
        calls.push_back({fd, seconds});
        if (fd >= 0 && onDevice) onDevice();
    }
    struct Call {
        int fd;
        double seconds;
    };
    std::vector<Call> calls;
    std::function<void()> onDevice;  // what the unit sends while the port waits on the device
};

TEST_F(SerialDevicePortIoTest, EveryWaitGoesThroughTheWaiter) {
    SerialDevicePortIo port(binding, clock, errors);
    RecordingWaiter waiter;
    port.setWaiter(&waiter);
    program(port, Com2, 12, 3);
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    waiter.onDevice = [&] {
        pty.send({0x42});
        ASSERT_TRUE(pty.queued(1));
    };
    port.waitForData(Com2, 2.0);
    ASSERT_EQ(waiter.calls.size(), 2u);
    EXPECT_EQ(waiter.calls[0].fd, -1) << "the characters' gathering first";
    EXPECT_GE(waiter.calls[1].fd, 0) << "the device's own descriptor";
    EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 1);
    EXPECT_EQ(port.Inp32(Com2), 0x42);
    waiter.calls.clear();
    port.waitForData(Com1, 0.5);  // no device: silent
    ASSERT_EQ(waiter.calls.size(), 1u);
    EXPECT_EQ(waiter.calls[0].fd, -1);
    EXPECT_DOUBLE_EQ(waiter.calls[0].seconds, 0.5);
}

// Released, the device is free for another program at once; the next access takes it again at
// once (not a second later, as after a failure), and a failure then is reported afresh.
TEST_F(SerialDevicePortIoTest, ReleaseGivesTheDeviceUpUntilTheNextAccess) {
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(port.heldElsewhere(Com2), "");
    ASSERT_TRUE(port.isOpen(2));
    port.release();
    EXPECT_FALSE(port.isOpen(2));
    {
        HeldDevice other;
        ASSERT_TRUE(other.open(pty.path, O_RDONLY)) << "still held after the release";
        port.release();
        EXPECT_NE(port.heldElsewhere(Com2), "");
        EXPECT_FALSE(port.isOpen(2));
    }
    port.release();
    EXPECT_EQ(port.heldElsewhere(Com2), "");  // the same moment on the clock: no wait
    EXPECT_TRUE(port.isOpen(2));
    EXPECT_EQ(errors.str(),
              "COM2 is silent: " + pty.path + " is in use by another program (process " +
                  std::to_string(::getpid()) + "); a serial device has one reader at a time\n");
}

TEST(DeviceFailureReason, NamesTheCauseAndTheRemedy) {
    struct Case {
        int err;
        const char* text;
    } cases[] = {
        {EACCES, "COM1 is silent: permission denied on /dev/ttyUSB0: add your user to the "
                 "dialout group"},
        {EBUSY,
         "COM1 is silent: /dev/ttyUSB0 is in use by another program; a serial device has one "
         "reader at a time"},
        {ENOTTY, "COM1 is silent: /dev/ttyUSB0 is not a serial device"},
        {EIO, "COM1 is silent: /dev/ttyUSB0 stopped answering (unplugged?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deviceFailureReason(1, "/dev/ttyUSB0", c.err), c.text);
}

// One reader per line: while one port (of this program or another) holds the device, a second
// opener is refused with the device and the holder's process named, and hears nothing; once the
// holder gives it up, the next attempt takes the device.
TEST_F(SerialDevicePortIoTest, ASecondOpenerOfAHeldDeviceIsRefusedWithItsHolderNamed) {
    auto first = std::make_unique<SerialDevicePortIo>(binding, clock, errors);
    EXPECT_EQ(first->heldElsewhere(Com2), "");
    ASSERT_TRUE(first->isOpen(2));
    const std::string lockFile = deviceLockFile(pty.path);
    if (!lockFile.empty()) {
        EXPECT_TRUE(std::filesystem::exists(lockFile)) << lockFile;
    }
    {
        std::ostringstream secondErrors;
        SerialDevicePortIo second(binding, clock, secondErrors);
        const std::string held = second.heldElsewhere(Com2);
        EXPECT_EQ(held, "COM2 is silent: " + pty.path + " is in use by another program (process " +
                            std::to_string(::getpid()) +
                            "); a serial device has one reader at a time");
        EXPECT_FALSE(second.isOpen(2));
        EXPECT_EQ(secondErrors.str(), held + "\n");  // where the reason goes: the error stream
        pty.send({0x41});
        EXPECT_EQ(second.Inp32(Com2 + 5) & 1, 0);  // the second reader hears nothing
        EXPECT_EQ(first->Inp32(Com2 + 5) & 1, 1);
        EXPECT_EQ(first->Inp32(Com2), 0x41);
    }
    // The holder gives the device up: the lock file goes with it, and the next opener takes it.
    first.reset();
    if (!lockFile.empty()) {
        EXPECT_FALSE(std::filesystem::exists(lockFile)) << lockFile;
    }
    SerialDevicePortIo later(binding, clock, errors);
    EXPECT_EQ(later.heldElsewhere(Com2), "");
    EXPECT_TRUE(later.isOpen(2));
}

// A lock file left by a program that has ended does not keep the device from its next user.
TEST_F(SerialDevicePortIoTest, AStaleLockFileIsTakenOver) {
    const std::string lockFile = deviceLockFile(pty.path);
    if (lockFile.empty()) GTEST_SKIP() << "no lock folder in use";
    {
        std::FILE* f = std::fopen(lockFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%10d\n", 999999999);  // no such process
        std::fclose(f);
    }
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(port.heldElsewhere(Com2), "");
    EXPECT_TRUE(port.isOpen(2));
}

TEST_F(SerialDevicePortIoTest, ADeviceThatAppearsLaterIsOpenedOnALaterAccess) {
    namespace fs = std::filesystem;
    fs::path link = fs::path(testing::TempDir()) / "nimbrel-late-com2";
    fs::remove(link);
    binding.com2 = link.string();
    SerialDevicePortIo port(binding, clock, errors);
    EXPECT_EQ(port.Inp32(Com2 + 5), 0x60);
    EXPECT_NE(port.silenceReason(Com2).find("no device at " + link.string()), std::string::npos);
    fs::create_symlink(pty.path, link);
    clock.advance(0.5);
    port.Inp32(Com2 + 5);
    EXPECT_FALSE(port.isOpen(2));  // attempts are at most once a second
    clock.advance(0.6);
    port.Inp32(Com2 + 5);
    EXPECT_TRUE(port.isOpen(2));
    EXPECT_EQ(port.silenceReason(Com2), "");  // open: the reason is gone
    pty.send({42});
    EXPECT_EQ(readAll(port, Com2), std::vector<int>{42});
    std::string text = errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    fs::remove(link);
}

TEST_F(SerialDevicePortIoTest, ALostDeviceTurnsSilentWithOneMessage) {
    // Bound through a link that goes with the device: the terminal's number is free once it is
    // closed, and another program's new terminal may get it.
    namespace fs = std::filesystem;
    fs::path link = fs::path(testing::TempDir()) / "nimbrel-pulled-com2";
    fs::remove(link);
    fs::create_symlink(pty.path, link);
    binding.com2 = link.string();
    SerialDevicePortIo port(binding, clock, errors);
    port.Inp32(Com2 + 5);
    ASSERT_TRUE(port.isOpen(2));
    ::close(pty.slave);
    pty.slave = -1;
    pty.closeMaster();  // the cable is pulled
    fs::remove(link);
    for (int i = 0; i < 3; ++i) {
        port.waitForData(Com2, 0.01);
        EXPECT_EQ(port.Inp32(Com2 + 5) & 1, 0);
        clock.advance(2);
    }
    EXPECT_FALSE(port.isOpen(2));
    std::string text = errors.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("COM2 is silent"), std::string::npos) << text;
    // The dialogue gets the reason of now: the device is gone.
    EXPECT_EQ(port.silenceReason(Com2).rfind("COM2 is silent: no device at " + link.string(), 0),
              0u);
}

}  // namespace
}  // namespace nimbrel
