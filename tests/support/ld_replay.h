#pragma once
// A live recording's LD file played back: each recorded frame through the live display again,
// from fresh averaging rings, for a test to compare with what a service sent while it recorded.
#include "logdata/logdata_fixtures.h"
#include "station/live_display.h"
#include "station/unit_link.h"
#include "tools/tool_program.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

namespace nimbrel::test {

// Calls `shown` with the display of each data line of the LD file at `ld`, in the file's order.
inline void replayLdFile(const std::string& ld,
                         const std::function<void(const LiveDisplay&)>& shown) {
    ToolProgram replay({});
    Program& p = replay.program;
    LiveDisplay display;
    auto lines = crlfLines(readFile(ld));
    for (size_t i = 4; i < lines.size(); ++i) {
        if (lines[i].rfind("Recording", 0) == 0) continue;
        std::stringstream in(lines[i]);
        std::string field;
        std::getline(in, field, '\t');  // the count
        for (size_t k = 2; k < 22; k += 2) {
            std::getline(in, field, '\t');
            const int v = std::stoi(field);
            p.station.RawFrame[k] = static_cast<std::uint8_t>(v / 128);
            p.station.RawFrame[k + 1] = static_cast<std::uint8_t>(v % 128);
        }
        decodeFrame(p.station);
        updateLiveDisplay(p.station, p.calibration, p.graph, display, DisplayLimits{}, true);
        shown(display);
    }
}

}  // namespace nimbrel::test
