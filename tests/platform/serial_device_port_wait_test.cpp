// The serial port's wait for the bytes a reader is about to take: one wake for a frame that
// arrives in handfuls, never past the deadline.
#include "platform/serial_device_port_io.h"
#include "platform/waiter.h"

#include "support/fake_clock.h"
#include "support/test_pty.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

namespace nimbrel {
namespace {

using test::Pty;

constexpr int Com2 = 0x2F8;

// Every wait, with what the unit sends while it lasts.
struct ScriptedWaiter : Waiter {
    void wait(int fd, double seconds) override {
        calls.push_back({fd, seconds});
        if (during) during();
    }
    struct Call {
        int fd;
        double seconds;
    };
    std::vector<Call> calls;
    std::function<void()> during;
};

std::vector<int> frameBytes(int count) {
    std::vector<int> bytes;
    for (int b = 0; b < count; ++b)
        bytes.push_back(b % 100);
    return bytes;
}

DeviceBinding bindingOf(const Pty& pty) {
    DeviceBinding binding;
    binding.com1 = "/nonexistent/nimbrel-com1";
    binding.com2 = pty.path;
    return binding;
}

class SerialPortWait : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pty.slave, 0) << "no pseudo-terminal available";
        port.setWaiter(&waiter);
    }
    // Programs the line (divisor, 8N1) and looks once: nothing is waiting yet.
    void openAt(int divisor) {
        port.Out32(Com2 + 3, 128);
        port.Out32(Com2, divisor);
        port.Out32(Com2 + 1, 0);
        port.Out32(Com2 + 3, 3);
        ASSERT_EQ(port.Inp32(Com2 + 5) & 1, 0);
    }
    // What the port holds now, read without waiting.
    std::vector<int> readWaiting() {
        std::vector<int> got;
        while (port.Inp32(Com2 + 5) & 1)
            got.push_back(port.Inp32(Com2));
        return got;
    }
    Pty pty;
    DeviceBinding binding = bindingOf(pty);
    FakeClock clock;
    std::ostringstream errors;
    SerialDevicePortIo port{binding, clock, errors};
    ScriptedWaiter waiter;
};

TEST_F(SerialPortWait, AFrameThatArrivesWhileTheReaderSleepsWakesItOnce) {
    struct Case {
        int divisor;
        double characterSeconds;  // 10 bits a character at 8N1
    } cases[] = {{12, 10.0 / 9600}, {96, 10.0 / 1200}};
    for (const Case& c : cases) {
        waiter.calls.clear();
        openAt(c.divisor);
        const std::vector<int> frame = frameBytes(23);
        waiter.during = [&] {  // the sync byte and the frame, in handfuls, during the sleep
            for (size_t at = 0; at < frame.size(); at += 4)
                pty.send(std::vector<int>(frame.begin() + at,
                                          frame.begin() + std::min(at + 4, frame.size())));
            ASSERT_TRUE(pty.queued(23));
        };
        port.waitForBytes(Com2, 23, 2.0);
        waiter.during = nullptr;
        ASSERT_EQ(waiter.calls.size(), 1u) << "divisor " << c.divisor;
        EXPECT_EQ(waiter.calls[0].fd, -1) << "a sleep, not a wait for the first handful";
        EXPECT_NEAR(waiter.calls[0].seconds, 23 * c.characterSeconds, 1e-9);
        EXPECT_EQ(readWaiting(), frame);
        EXPECT_EQ(waiter.calls.size(), 1u);
    }
}

TEST_F(SerialPortWait, WhatTheSystemHoldsAlreadyIsNotSleptFor) {
    struct Case {
        int waiting;  // bytes that came after the reader last looked
        int slept;    // characters the wait sleeps for (0: no wait at all)
    } cases[] = {{1, 22}, {10, 13}, {23, 0}, {30, 0}};
    openAt(12);
    for (const Case& c : cases) {
        waiter.calls.clear();
        const std::vector<int> bytes = frameBytes(c.waiting);
        pty.send(bytes);
        ASSERT_TRUE(pty.queued(c.waiting));
        port.waitForBytes(Com2, 23, 2.0);
        if (c.slept == 0) {
            EXPECT_TRUE(waiter.calls.empty()) << c.waiting;
        } else {
            ASSERT_EQ(waiter.calls.size(), 1u) << c.waiting;
            EXPECT_NEAR(waiter.calls[0].seconds, c.slept * 10.0 / 9600, 1e-9) << c.waiting;
        }
        EXPECT_EQ(readWaiting(), bytes) << c.waiting;
    }
}

TEST_F(SerialPortWait, TheSleepEndsAtTheDeadlineAndAQuietLineIsWaitedOnToIt) {
    openAt(12);
    port.waitForBytes(Com2, 23, 0.005);  // less time than the bytes take
    ASSERT_EQ(waiter.calls.size(), 1u);
    EXPECT_EQ(waiter.calls[0].fd, -1);
    EXPECT_DOUBLE_EQ(waiter.calls[0].seconds, 0.005);

    // Nothing came during the sleep: the rest of the time waits on the device for a byte.
    waiter.calls.clear();
    port.waitForBytes(Com2, 23, 2.0);
    ASSERT_EQ(waiter.calls.size(), 2u);
    EXPECT_EQ(waiter.calls[1].fd >= 0, true) << "the device's own descriptor";
    EXPECT_NEAR(waiter.calls[0].seconds + waiter.calls[1].seconds, 2.0, 1e-9);
    EXPECT_TRUE(readWaiting().empty());
}

}  // namespace
}  // namespace nimbrel
