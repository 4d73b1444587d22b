#include "station/unit_link.h"

#include "platform/clock.h"
#include "platform/port_io.h"

#include <algorithm>

namespace nimbrel {

void programUart(PortIo& port, const LinkState& link) {
    port.Out32(link.PortLCR, 128);  // divisor latch access on
    port.Out32(link.PortBase, 12);  // divisor low byte: 115200 / 12 = 9600 baud
    port.Out32(link.PortIER, 0);    // divisor high byte
    port.Out32(link.PortLCR, 3);    // 8 data bits, no parity, 1 stop bit
    port.Out32(link.PortIER, 0);    // interrupts off
}

void decodeFrame(StationData& s) {
    const auto& f = s.RawFrame;
    auto pair = [&](int k) { return 128.0 * f[k] + f[k + 1]; };
    s.HumidRaw = pair(2);
    s.SoilRaw = pair(4);
    s.LightRaw = pair(6);
    s.WaterRaw = pair(8);
    s.WindNRaw = pair(10);
    s.WindSRaw = pair(12);
    s.WindWRaw = pair(14);
    s.WindERaw = pair(16);
    s.TempRaw = 128.0 * (f[18] & 31) + f[19];
    s.BaromRaw = pair(20);
    s.FrameFlags = f[18] & 224;
    const double readings[ChannelCount] = {s.HumidRaw, s.SoilRaw,  s.LightRaw, s.WaterRaw,
                                           s.WindNRaw, s.WindSRaw, s.WindWRaw, s.WindERaw,
                                           s.TempRaw,  s.BaromRaw};
    for (int ch = 0; ch < ChannelCount; ++ch)
        s.AverageRing[ch][s.AverageIndex & 15] = readings[ch];
}

namespace {
// Waits for the data-ready bit until `deadline`; false on a time-out. `ahead` is how many bytes
// the reception is about to take in a row, this one included: the port may let them gather. A
// loss of bytes that the line status shows meanwhile (its overrun bit) sets `gap`.
bool awaitByte(PortIo& port, const Clock& clock, const LinkState& link, double deadline, int ahead,
               bool& gap) {
    for (;;) {
        const int status = port.Inp32(link.PortLSR);
        if (status & LsrOverrunError) gap = true;
        if (status & LsrDataReady) return true;
        double now = clock.elapsedSeconds();
        if (now >= deadline) return false;
        port.waitForBytes(link.PortBase, ahead, deadline - now);
    }
}

enum class Reception { Frame, TimedOut, Gap };

Reception receiveOnce(PortIo& port, const Clock& clock, const LinkState& link, StationData& s) {
    // Sync search: each byte gets a fresh programming and deadline, but the search as a whole
    // ends 2 seconds after it began, so a line that babbles without a 0 fails like a silent one.
    // Bytes lost before the sync byte do not matter.
    const double searchEnd = clock.elapsedSeconds() + SyncDeadlineSeconds;
    bool gap = false;
    for (;;) {
        programUart(port, link);
        double deadline = std::min(clock.elapsedSeconds() + SyncDeadlineSeconds, searchEnd);
        if (!awaitByte(port, clock, link, deadline, 1 + FrameLength, gap))
            return Reception::TimedOut;
        if ((port.Inp32(link.PortBase) & 0xFF) == 0) break;
        // Checked after every byte, not only while the line is quiet: a line that always has
        // a byte waiting must end on time too.
        if (clock.elapsedSeconds() >= searchEnd) return Reception::TimedOut;
    }
    // From the sync byte on, a loss means the frame has a gap: its bytes would be the start of
    // one frame and the end of a later one, readings that were never measured.
    gap = false;
    for (int k = 0; k < FrameLength; ++k) {
        programUart(port, link);
        double deadline = clock.elapsedSeconds() + FrameByteDeadlineSeconds;
        if (!awaitByte(port, clock, link, deadline, FrameLength - k, gap))
            return Reception::TimedOut;
        if (gap) return Reception::Gap;
        s.RawFrame[k] = static_cast<std::uint8_t>(port.Inp32(link.PortBase) & 0xFF);
    }
    return Reception::Frame;
}
}  // namespace

bool receiveFrame(PortIo& port, const Clock& clock, const LinkState& link, StationData& s,
                  const std::function<bool()>& serialFail) {
    // A frame with a gap is dropped and the next one awaited, within the same poll; a line that
    // keeps losing bytes for as long as a sync search may take fails like a silent one.
    double gapsSince = -1;
    for (;;) {
        const Reception r = receiveOnce(port, clock, link, s);
        if (r == Reception::Frame) {
            decodeFrame(s);
            return true;
        }
        if (r == Reception::Gap) {
            const double now = clock.elapsedSeconds();
            if (gapsSince < 0) gapsSince = now;
            if (now - gapsSince < SyncDeadlineSeconds) continue;
        }
        gapsSince = -1;
        if (!serialFail || !serialFail()) return false;
    }
}

}  // namespace nimbrel
