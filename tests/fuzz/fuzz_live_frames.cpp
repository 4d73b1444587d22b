// libFuzzer target: the live link fed any bytes, one at a time as a UART hands them over, on a
// clock that moves only while the reader waits. Each poll that receives a frame goes on through
// the display texts, the monitor's line, the named readings and the state message. Nothing
// crashes or hangs, a run of bytes ends in a link time-out, every monitor line has its thirteen
// columns and every state message is one JSON object of numbers.
#include "fuzz_support.h"
#include "platform/clock.h"
#include "service/mqtt_publisher.h"
#include "station/live_display.h"
#include "station/poll.h"
#include "station/readings.h"
#include "station/unit_link.h"
#include "support/fake_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nimbrel;

namespace {

// The receive register of COM2 with the fuzz bytes behind it.
class BytePort : public PortIo {
  public:
    BytePort(const std::uint8_t* data, size_t size, FakeClock& clock)
        : data_(data), size_(size), clock_(clock) {}
    void Out32(int, int) override {}
    int Inp32(int address) override {
        clock_.advance(0.001);  // each access takes a moment, so no loop stands still
        if (address == Com2Base + 5) return 0x60 | (at_ < size_ ? 1 : 0);
        if (address == Com2Base && at_ < size_) return data_[at_++];
        return 0;
    }
    void waitForData(int, double maxSeconds) override {
        if (at_ >= size_) clock_.advance(std::max(maxSeconds, 0.001));
    }

  private:
    const std::uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    FakeClock& clock_;
};

bool jsonOfNumbers(const std::string& json) {
    if (json.empty() || json.front() != '{' || json.back() != '}') return false;
    return json.find("nan") == std::string::npos && json.find("inf") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool average = data[0] & 1;
    FakeClock clock;
    BytePort port(data + 1, size - 1, clock);
    LinkState link;
    link.setPortBase(Com2Base);
    StationData station;
    Calibration calibration;
    // The graph's table is large: one for all runs, its count started again each time.
    static GraphTable graph;
    graph.GraphCount = 0;
    LiveDisplay display;
    bool timedOut = false;
    PollContext poll{port,    clock,           link, station, calibration, graph,
                     display, DisplayLimits{}, {},   {}};
    poll.serialFail = [&] {
        timedOut = true;
        return false;
    };
    // Each frame takes at least 23 bytes (the sync byte and the frame), so the bytes run out
    // within this many polls; past 40 (the rings have filled twice over) nothing new is reached.
    const size_t most = std::min<size_t>(size / 23 + 2, 40);
    size_t polls = 0;
    for (; polls < most; ++polls) {
        if (!GetSerial(poll, average)) break;
        const std::string line = monitorLine(display);
        if (std::count(line.begin(), line.end(), '\t') != 12) std::abort();
        const Readings r = readingsOf(display);
        if (!std::isfinite(r.rain_flag)) std::abort();
        if (!jsonOfNumbers(stateJson(display, clock.now()))) std::abort();
    }
    // A poll that receives nothing ends in the link failure, never in a hang.
    if (polls < most && !timedOut) std::abort();
    if (polls == size / 23 + 2) std::abort();  // more frames than the bytes hold
    return 0;
}
