#pragma once
// GetSerial: one poll. Receive a frame (with the link failure dialogue on a time-out), write the
// recorded line while recording, then bring the live display up to date.
#include "station/live_display.h"
#include "station/unit_link.h"

#include <functional>

namespace nimbrel {

class PortIo;
class Clock;

struct PollContext {
    PortIo& port;
    const Clock& clock;
    LinkState& link;
    StationData& station;
    const Calibration& calibration;
    GraphTable& graph;
    LiveDisplay& display;
    DisplayLimits limits;
    // SerialFail: the link failure dialogue; returns true when polling is to retry at once.
    std::function<bool()> serialFail;
    // The recorded line of a running recording, right after the frame was decoded.
    std::function<void()> recordLine;
};

// Returns true when a frame was received and shown, false when the poll ended on a time-out.
bool GetSerial(PollContext& poll, bool average);

}  // namespace nimbrel
