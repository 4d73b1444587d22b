#pragma once
// The program as a headless recording holds it, for tests of a RecordSession: in a fresh empty
// current folder, on the fake clock, the unit's line built on that clock (the simulated unit
// unless the test brings its own), waits that move the clock on, and the test doubles.
#include "logdata/data_files.h"
#include "program/program.h"
#include "program/settings_file.h"
#include "support/clock_waiter.h"
#include "support/fake_clock.h"
#include "support/settings_test_fixture.h"
#include "support/simulated_polls.h"

#include <csignal>

namespace nimbrel::test {

template <class Line = SimulatedLine> struct HeadlessProgram {
    HeadlessProgram() : line(clock), waiter(clock), p(Platform{line, clock, dialogs, editor, {}}) {
        p.files.MonthNames = standardMonthNames();
        p.timings.List1 = defaultTimingList();
    }

    InEmptyFolder folder;
    FakeClock clock;
    Line line;
    ClockWaiter waiter;
    ScriptedDialogs dialogs;
    FakeEditor editor;
    Program p;
    volatile std::sig_atomic_t stop = 0;  // the session's End Record
};

}  // namespace nimbrel::test
