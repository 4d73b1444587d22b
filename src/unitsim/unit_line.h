#pragma once
// The simulator's end of the cable to the PC: live frames at their period, every byte at the
// line's pace, the download's replies as the PC asks for them, and the live stream again once
// the PC has been quiet for a while. Time comes from a Clock, so the pacing can be tested.
#include "platform/clock.h"
#include "unitsim/simulated_unit.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbrel::unitsim {

// What the unit writes into: the pseudo-terminal's master side in the program.
class LineEnd {
  public:
    virtual ~LineEnd() = default;
    // Bytes written that the PC has not read yet.
    virtual int unread() const = 0;
    // Drops whatever the PC has not read.
    virtual void dropUnread() = 0;
    // Writes as much of `data` as the line takes; returns the bytes written.
    virtual size_t writeSome(const void* data, size_t size) = 0;
};

inline constexpr double LineBytesPerSecond = 960;  // 9600 baud, 10 bits a byte
inline constexpr double WriteChunkBytes = 4;       // bytes handed to the line at a time
inline constexpr double QuietSecondsToResume = 5;  // PC silence after which the stream resumes
inline constexpr int MaxUnreadLiveBytes = 4096;    // a backlog nobody reads is dropped beyond this

class UnitLine {
  public:
    // `framePeriod`: seconds from one live frame to the next. Frames go back to back at 9600
    // baud; a period shorter than a frame's 23 bytes on that line speeds the line up to fit.
    UnitLine(SimulatedUnit& unit, LineEnd& end, const Clock& clock, double framePeriod);

    // Bytes the PC sent. A "G" stops the live stream for the download: live bytes the PC has
    // not read yet would otherwise stand in front of the handshake.
    void fromPc(std::string_view sent);
    // Starts the live frame that is due, resumes the stream after the PC's silence, and hands
    // the line what it can carry by now.
    void send();
    // Seconds until send() has something to do, from 1 ms to 1 s.
    double secondsToWait() const;

  private:
    SimulatedUnit& unit_;
    LineEnd& end_;
    const Clock& clock_;
    const double framePeriod_;
    const double bytesPerSecond_;
    std::string queue_;  // bytes on their way to the PC
    double credit_ = 0;  // bytes the line could have carried since the last write
    double lastCredit_;
    double nextFrameAt_;
    double lastFromPc_;
    double now_;  // the time of the last send()
};

}  // namespace nimbrel::unitsim
