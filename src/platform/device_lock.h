#pragma once
// A serial device held by one program at a time, as serial terminals on Linux hold theirs: the
// device opened with TIOCEXCL, an flock on it, and the UUCP lock file "LCK..<name>" in /run/lock
// or /var/lock where that folder exists and can be written. Two readers of one line would each
// see broken frames; the second opener is refused instead, with the holder's process named
// where it can be known (the lock file, or the kernel's list of flocks).
#include <string>

namespace nimbrel {

class HeldDevice {
  public:
    HeldDevice() = default;
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;
    ~HeldDevice() { close(); }

    // Opens `path` with `flags` (O_NOCTTY, O_NONBLOCK and O_CLOEXEC are added) and holds it.
    // False with error() set when it cannot: EBUSY when another program holds the device, with
    // holder() its process id (0 when it cannot be known).
    bool open(const std::string& path, int flags);
    // Gives the device up: the lock file goes, the descriptor is closed.
    void close();

    int fd() const { return fd_; }
    int error() const { return error_; }
    long holder() const { return holder_; }

  private:
    bool takeLockFile(const std::string& path);
    int fd_ = -1;
    int error_ = 0;
    long holder_ = 0;
    std::string lockFile_;  // the lock file this object made, removed on close
};

// The process that holds `path` by an flock or a lock file; 0 when none is known.
long deviceHolder(const std::string& path);

// "… is in use by another program (process 1234)": the sentence for a held device.
std::string heldDeviceText(const std::string& path, long holder);

// The lock file name of a device ("/run/lock/LCK..ttyUSB0"), in the first usable lock folder;
// "" when there is none.
std::string deviceLockFile(const std::string& path);

}  // namespace nimbrel
