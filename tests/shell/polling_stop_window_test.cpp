// Stop means stopped: whenever both polling timers are off at the end of an event, the poll's
// listeners hear that polling stopped and the device is given up until the next poll takes it
// again; a click that turns the timers off and on again within itself is no stop.
#include "platform/device_lock.h"
#include "platform/serial_device_port_io.h"
#include "program/program.h"
#include "program/recording_commands.h"
#include "program/settings_file.h"
#include "shell/main_window.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/scripted_dialogs.h"
#include "support/settings_test_fixture.h"

#include <QCloseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace nimbrel {
namespace {

using test::ScriptedDialogs;

std::vector<std::uint8_t> aFrame() {
    std::vector<std::uint8_t> f(23, 1);
    f[0] = 0;  // the sync byte
    return f;
}

// What the window's listeners hear, and how often the port was given up.
struct Heard : PollListener {
    void polled(const LiveDisplay&, const LocalTime&) override { ++polls; }
    void pollingStopped() override { ++stops; }
    int polls = 0;
    int stops = 0;
};

class CountingPort : public test::FakePortIo {
  public:
    using FakePortIo::FakePortIo;
    void release() override { ++releases; }
    int releases = 0;
};

class PollingStop : public ::testing::Test {
  public:
    PollingStop() : port(clock), program(Platform{port, clock, dialogs, editor, {}}) {
        port.base = program.link.PortBase;
        program.timings.List1 = defaultTimingList();
        window = std::make_unique<Nimbrel>(program);
        program.poller.addListener(&heard);
        window->show();
    }
    ~PollingStop() override { program.poller.removeListener(&heard); }
    void runAndPoll() {
        if (!window->Timer1.isActive()) window->RunIt->click();
        port.queueFrame(aFrame());
        window->Timer1Tick();
    }

    test::InEmptyFolder folder;
    FakeClock clock;
    CountingPort port;
    ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program;
    std::unique_ptr<Nimbrel> window;
    Heard heard;
};

TEST_F(PollingStop, EveryWayOfStoppingTellsTheListenersOnceAndGivesUpTheDevice) {
    struct Case {
        const char* what;
        std::function<void(PollingStop&)> stop;
    } cases[] = {
        {"Stop", [](PollingStop& t) { t.window->RunIt->click(); }},
        {"Change Settings", [](PollingStop& t) { t.window->ChangeSettings->click(); }},
        {"the Directory", [](PollingStop& t) { t.window->Dir->click(); }},
        {"Yes to the record question (the download window)",
         [](PollingStop& t) {
             t.dialogs.answers = {Answer::Yes};
             t.window->Recording->click();
         }},
        {"a link failure answered Cancel",
         [](PollingStop& t) {
             t.dialogs.answers = {Answer::Cancel};
             t.window->Timer1Tick();  // nothing queued: the port is silent
         }},
        {"the program's end", [](PollingStop& t) { t.window->close(); }},
    };
    for (const Case& c : cases) {
        if (window->inSettingsMode()) window->ChangeSettings->click();  // Save New Settings
        if (window->isHidden()) window->show();
        runAndPoll();
        ASSERT_TRUE(window->Timer1.isActive()) << c.what;
        const int stops = heard.stops, releases = port.releases;
        c.stop(*this);
        EXPECT_FALSE(window->Timer1.isActive()) << c.what;
        EXPECT_EQ(heard.stops, stops + 1) << c.what;
        EXPECT_GE(port.releases, releases + 1) << c.what;
        // Told once: a second stop without a poll between says nothing more.
        window->setPolling(false);
        EXPECT_EQ(heard.stops, stops + 1) << c.what;
    }
}

TEST_F(PollingStop, AClickThatStopsAndStartsPollingWithinItselfIsNoStop) {
    runAndPoll();
    // Start Record: the timers go off and on again inside the click.
    dialogs.answers = {Answer::No};
    window->Recording->click();
    ASSERT_TRUE(program.recorder.running());
    ASSERT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(heard.stops, 0);
    EXPECT_EQ(port.releases, 0);
    // A link failure answered No polls again at once, within the tick.
    dialogs.answers = {Answer::No};
    port.queueFrame(aFrame(), 3.0);  // after the silence has timed out once
    window->Timer1Tick();
    EXPECT_TRUE(window->Timer1.isActive());
    EXPECT_EQ(heard.stops, 0);
}

// The real port backend on a pseudo-terminal: Run takes the device, Stop gives it up so that
// another program may take it; a device another program took meanwhile is a silent port, with
// the reason as the link-failure dialogue's detail.
class OnFakeTime : public PortIo {
  public:
    OnFakeTime(SerialDevicePortIo& real, FakeClock& clock) : real_(real), clock_(clock) {}
    void Out32(int a, int v) override { real_.Out32(a, v); }
    int Inp32(int a) override { return real_.Inp32(a); }
    // A wait on the fake clock, or, when the test has a frame to send meanwhile, the real wait
    // for it (the bytes are there at once).
    void waitForData(int a, double maxSeconds) override {
        if (!meanwhile) return clock_.advance(maxSeconds);
        std::exchange(meanwhile, nullptr)();
        real_.waitForData(a, 1.0);
    }
    std::function<void()> meanwhile;
    std::string silenceReason(int a) const override { return real_.silenceReason(a); }
    void release() override { real_.release(); }

  private:
    SerialDevicePortIo& real_;
    FakeClock& clock_;
};

TEST(PollingStopOnADevice, StopGivesTheDeviceUpAndRunTakesItAgain) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
    test::InEmptyFolder folder;
    FakeClock clock;
    DeviceBinding binding;
    binding.com2 = name;
    std::ostringstream errors;
    SerialDevicePortIo device(binding, clock, errors);
    OnFakeTime port(device, clock);
    ScriptedDialogs dialogs;
    test::FakeEditor editor;
    Program program(Platform{port, clock, dialogs, editor, binding});
    program.timings.List1 = defaultTimingList();
    Nimbrel window(program);
    // A frame from the unit, there for the reader once the call returns (the kernel passes what
    // the master wrote on a moment later).
    auto send = [&] {
        const std::vector<std::uint8_t> f = aFrame();
        ASSERT_EQ(::write(master, f.data(), f.size()), static_cast<ssize_t>(f.size()));
        int queued = 0;
        for (int i = 0; i < 5000 && queued < static_cast<int>(f.size()); ++i) {
            if (::ioctl(slave, FIONREAD, &queued) != 0) break;
            ::poll(nullptr, 0, 1);
        }
    };
    // A poll that should receive its frame: a time-out instead ends at once (Cancel), never in
    // the retries that the dialogue's default answer would make.
    auto failFast = [&] { dialogs.answers = {Answer::Cancel, Answer::Cancel, Answer::Cancel}; };

    window.RunIt->click();
    port.meanwhile = send;  // the unit sends while the poll listens
    failFast();
    window.Timer1Tick();
    EXPECT_EQ(program.poller.framesReceived(), 1);
    EXPECT_TRUE(device.isOpen(2));
    window.RunIt->click();  // Stop
    EXPECT_FALSE(device.isOpen(2));
    {
        HeldDevice other;
        EXPECT_TRUE(other.open(name, O_RDWR)) << "the device is still held after Stop";
        // Run while the other program holds it: a silent port, the holder named as the detail.
        window.RunIt->click();
        dialogs.answers = {Answer::Cancel};
        window.Timer1Tick();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].detail.find("is in use by another program"), std::string::npos)
            << dialogs.shown[0].detail;
        EXPECT_FALSE(device.isOpen(2));
    }
    // Given back: Run takes it at once, in its first poll.
    window.RunIt->click();
    port.meanwhile = send;
    failFast();
    window.Timer1Tick();
    EXPECT_EQ(program.poller.framesReceived(), 2);
    EXPECT_TRUE(device.isOpen(2));
    window.RunIt->click();
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace nimbrel
