// The window program's waiter: while a poll waits, posted work (repaints, assistive technology's
// requests) is done, timers wait until the wait is over, and the wait ends when its descriptor
// has input or its time is up.
#include "platform/event_loop_waiter_ui.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace nimbrel {
namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(EventLoopWaiter, PostedWorkIsDoneDuringAWaitAndTimersWaitUntilItEnds) {
    EventLoopWaiter waiter;
    QObject receiver;
    bool posted = false, ticked = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticked = true; });
    timer.start(0);
    QMetaObject::invokeMethod(
        &receiver, [&] { posted = true; }, Qt::QueuedConnection);
    waiter.wait(-1, 0.05);
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ticked) << "a timer ticked inside the wait";
    EXPECT_EQ(waiter.waits(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ticked);
}

TEST(EventLoopWaiter, AWaitEndsWhenItsDescriptorHasInput) {
    EventLoopWaiter waiter;
    Pipe pipe;
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    waiter.wait(pipe.fds[0], 1e6);  // returns at once: input is there
    // Input that comes during the wait ends it too.
    char c = 0;
    ASSERT_EQ(::read(pipe.fds[0], &c, 1), 1);
    QObject receiver;
    QMetaObject::invokeMethod(
        &receiver, [&] { EXPECT_EQ(::write(pipe.fds[1], "y", 1), 1); }, Qt::QueuedConnection);
    waiter.wait(pipe.fds[0], 1e6);
    EXPECT_EQ(::read(pipe.fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    // No input: the time ends it, and the next wait starts clean.
    waiter.wait(pipe.fds[0], 0.01);
    waiter.wait(-1, 0.01);
    EXPECT_EQ(waiter.waits(), 4);
}

// A short wait (a frame's bytes gathering) does the posted work before it sleeps in the OS, holds
// the timers back all the same, and ends when its descriptor has input.
TEST(EventLoopWaiter, AShortWaitDoesThePostedWorkFirstAndStillEndsOnInput) {
    EventLoopWaiter waiter;
    Pipe pipe;
    QObject receiver;
    bool posted = false, ticked = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticked = true; });
    timer.start(0);
    QMetaObject::invokeMethod(
        &receiver, [&] { posted = true; }, Qt::QueuedConnection);
    waiter.wait(-1, ShortWaitSeconds / 10);
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ticked) << "a timer ticked inside the wait";
    // Input there: the wait, however long it may last, returns.
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    waiter.wait(pipe.fds[0], ShortWaitSeconds);
    char c = 0;
    EXPECT_EQ(::read(pipe.fds[0], &c, 1), 1);
    EXPECT_EQ(waiter.waits(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ticked);
}

// The loop's choice is made through the environment before the application object; the programs
// started afterwards (the editor, an alarm's command) get the environment the program was given.
TEST(EventLoopWaiter, TheLoopsChoiceStaysOutOfTheEnvironmentOfProgramsStartedLater) {
    ::unsetenv("QT_NO_GLIB");
    useWaitingEventLoop();
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "1");  // what the application object reads
    eventLoopChosen();
    EXPECT_EQ(std::getenv("QT_NO_GLIB"), nullptr);

    ::setenv("QT_NO_GLIB", "yes", 1);  // the user's own is kept
    useWaitingEventLoop();
    eventLoopChosen();
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "yes");
    ::unsetenv("QT_NO_GLIB");
}

}  // namespace
}  // namespace nimbrel
