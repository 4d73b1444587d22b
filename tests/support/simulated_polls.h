#pragma once
// Polls of the simulated unit in the test's own process, on the fake clock: the unit as a
// port (its waits advance the clock), and a poller over it with the channel model, the display
// and the link on COM1, as the programs hold them.
#include "platform/port_io.h"
#include "station/live_display.h"
#include "station/poller.h"
#include "station/station_data.h"
#include "support/fake_clock.h"
#include "unitsim/sim_port_io.h"
#include "unitsim/simulated_unit.h"

namespace nimbrel::test {

// The simulated unit on `clock`: a wait for its bytes advances the clock by what it takes.
class SimulatedLine : public PortIo {
  public:
    explicit SimulatedLine(FakeClock& clock, unitsim::UnitOptions options = {})
        : unit_(options), port_(unit_, clock, [&clock](double s) { clock.advance(s); }) {}
    void Out32(int a, int v) override { port_.Out32(a, v); }
    int Inp32(int a) override { return port_.Inp32(a); }
    void waitForData(int a, double maxSeconds) override { port_.waitForData(a, maxSeconds); }

  private:
    unitsim::SimulatedUnit unit_;
    unitsim::SimPortIo port_;
};

// A poller over the simulated unit, its clock on 2 July 2026.
struct SimulatedPolls {
    explicit SimulatedPolls(unitsim::UnitOptions options = {}) : line(clock, options) {
        clock.setUtc(1783000000);
        link.setPortBase(Com1Base);
    }
    FakeClock clock;
    SimulatedLine line;
    LinkState link;
    StationData station;
    Calibration calibration;
    GraphTable graph;
    LiveDisplay display;
    Poller poller{PollContext{line, clock, link, station, calibration, graph, display, {}, {}, {}}};
};

}  // namespace nimbrel::test
