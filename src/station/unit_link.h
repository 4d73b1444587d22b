#pragma once
// The live link: GetSerial's reception of one frame by programming the UART registers through
// PortIo, the sync search, the 22 frame bytes with their deadlines, decoding and the rings.
#include "station/station_data.h"

#include <functional>

namespace nimbrel {

class PortIo;
class Clock;

inline constexpr int Com1Base = 1016;  // 0x3F8
inline constexpr int Com2Base = 760;   // 0x2F8

struct LinkState {
    int PortBase = Com2Base;
    int PortIER = Com2Base + 1;
    int PortLCR = Com2Base + 3;
    int PortLSR = Com2Base + 5;
    int ComPortNumber = 0;  // 1 or 2 once chosen

    // Sets the base address and derives the rest of the port choice from it: the three register
    // addresses, and ComPortNumber (1 for 0x3F8, 2 for 0x2F8; another address leaves it as it was).
    // The one place that works the port out from its address.
    void setPortBase(int base) {
        PortBase = base;
        PortIER = base + 1;
        PortLCR = base + 3;
        PortLSR = base + 5;
        if (base == Com1Base) ComPortNumber = 1;
        if (base == Com2Base) ComPortNumber = 2;
    }
    // The port of a COM number (1 or 2), as the download window's options choose it.
    void choosePort(int comPort) { setPortBase(comPort == 1 ? Com1Base : Com2Base); }
};

inline constexpr double SyncDeadlineSeconds = 2;
inline constexpr double FrameByteDeadlineSeconds = 10;

// The five register writes made before every awaited byte.
void programUart(PortIo& port, const LinkState& link);

// Decodes RawFrame into the ten channel variables and FrameFlags, and writes each reading
// (the temperature without its flag bits) into its ring at AverageIndex.
void decodeFrame(StationData& s);

// Receives one frame into RawFrame and decodes it. On a time-out calls `serialFail` (the link
// failure dialogue); when that returns true (polling enabled again: retry), reception starts
// over within the same call, otherwise the call returns false.
bool receiveFrame(PortIo& port, const Clock& clock, const LinkState& link, StationData& s,
                  const std::function<bool()>& serialFail);

}  // namespace nimbrel
