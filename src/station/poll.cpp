/*
 * Runs one poll, recording the line before the display step because averaging and conversion
 * overwrite the decoded readings.
 */
#include "station/poll.h"

namespace nimbrel {

bool GetSerial(PollContext& poll, bool average) {
    if (!receiveFrame(poll.port, poll.clock, poll.link, poll.station, poll.serialFail))
        return false;
    if (poll.recordLine) poll.recordLine();
    updateLiveDisplay(poll.station, poll.calibration, poll.graph, poll.display, poll.limits,
                      average);
    return true;
}

}  // namespace nimbrel
