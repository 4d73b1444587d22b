#pragma once
// Port input and output at raw I/O addresses, as the live link drives the UART of COM1 (0x3F8)
// or COM2 (0x2F8). Backends: the 8250 register emulation over a serial device, the simulated
// unit, and recording fakes in the tests.

#include <string>

namespace nimbrel {

class Waiter;

// Line status register bits the reader looks at: a byte is waiting; bytes arrived while the
// receive FIFO had no room and were lost (set once per loss, cleared by the read that shows it).
inline constexpr int LsrDataReady = 0x01;
inline constexpr int LsrOverrunError = 0x02;

class PortIo {
  public:
    virtual ~PortIo() = default;
    // Writes the byte `value` to the 16-bit I/O address `address`.
    virtual void Out32(int address, int value) = 0;
    // Returns the byte read from the I/O address; only the low eight bits carry data.
    virtual int Inp32(int address) = 0;
    // Called between two line-status reads that found no byte waiting: blocks in the OS until a
    // byte may be there or `maxSeconds` have passed. A backend that cannot wait returns at once.
    virtual void waitForData(int /*address*/, double /*maxSeconds*/) {}
    // The same wait when the reader is about to take `bytes` bytes in a row (the rest of a
    // frame): a backend that knows the line's pace may first sleep for as long as they take to
    // arrive, so that one wake finds them all, and then returns as waitForData does, once a byte
    // is there or `maxSeconds` have passed. By default it is waitForData.
    virtual void waitForBytes(int address, int /*bytes*/, double maxSeconds) {
        waitForData(address, maxSeconds);
    }
    // Why the port at `address` is silent when its device cannot be used (no device at the path,
    // permission denied, held by another program), as one line; empty when nothing is known.
    virtual std::string silenceReason(int /*address*/) const { return {}; }
    // Opens the port at `address` when it is not open yet and says, when another program holds
    // its device, why this one cannot use it ("" when it can, or when the backend cannot tell).
    virtual std::string heldElsewhere(int /*address*/) { return ""; }
    // What the waits do meanwhile (null: they block in the OS); a backend that does not wait
    // ignores it.
    virtual void setWaiter(Waiter* /*waiter*/) {}
    // Gives the devices up so that other programs may take them; the next access opens them
    // again. A backend without devices ignores it.
    virtual void release() {}
};

}  // namespace nimbrel
