#pragma once
// A pseudo-terminal in raw mode, the stand-in for the unit's serial cable: the unit side writes
// to the master and reads what the PC sends; the PC opens the slave path like a serial device.
// A slave descriptor stays open for the terminal's whole life, so readers may open and close the
// slave as often as they like.
#include "unitsim/unit_line.h"

#include <string>

namespace nimbrel::unitsim {

class PseudoTerminal : public LineEnd {
  public:
    // Opens the pair; throws std::runtime_error with the reason when it cannot.
    PseudoTerminal();
    ~PseudoTerminal() override;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }  // non-blocking
    const std::string& slavePath() const { return path_; }

    // Bytes waiting in the slave's input queue: sent by the unit, not yet read by the PC.
    int unread() const override;
    // Drops whatever the PC has not read.
    void dropUnread() override;
    // Writes as much of `data` to the master as the queue takes; returns the bytes written (0
    // when the queue is full or the write fails).
    size_t writeSome(const void* data, size_t size) override;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace nimbrel::unitsim
