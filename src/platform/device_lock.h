#pragma once
// A serial device held by one program at a time, as serial terminals on Linux hold theirs: the
// UUCP lock file "LCK..<name>" in /run/lock or /var/lock (where that folder exists and can be
// written) checked and taken before the device is opened, then the device opened with TIOCEXCL
// and an flock on it. Two readers of one line would each see broken frames; the second opener
// is refused instead, with the holder's process named where it can be known (the lock file, or
// the kernel's list of flocks).
//
// The lock file holds the holder's process id as ten characters and a line feed ("%10d\n"). It
// is written whole under a temporary name and linked into place, so no opener ever sees it
// empty. One that names a process that has ended is stale and taken over; one that cannot be
// read (another user's, say) is taken for held.
#include <string>

namespace nimbrel {

// Where the lock files go: the system's lock folder unless a test names another. `remove` is
// how a stale one is removed (a test double may refuse).
struct LockFolder {
    std::string path;  // empty: /run/lock or /var/lock, the first that can be written
    int (*remove)(const char* path) = nullptr;  // null: unlink(2)
};

class HeldDevice {
  public:
    HeldDevice() = default;
    explicit HeldDevice(LockFolder folder) : folder_(std::move(folder)) {}
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;
    ~HeldDevice() { close(); }

    // Opens `path` with `flags` (O_NOCTTY, O_NONBLOCK and O_CLOEXEC are added) and holds it.
    // False with error() set when it cannot: EBUSY when another program holds the device, with
    // holder() its process id (0 when it cannot be known); ENOLCK when a stale lock file cannot
    // be removed, with problem() saying so.
    bool open(const std::string& path, int flags);
    // Gives the device up: the lock file goes, the descriptor is closed.
    void close();

    int fd() const { return fd_; }
    int error() const { return error_; }
    long holder() const { return holder_; }
    const std::string& problem() const { return problem_; }

  private:
    bool takeLockFile(const std::string& path);
    void dropLockFile();
    LockFolder folder_;
    int fd_ = -1;
    int error_ = 0;
    long holder_ = 0;
    std::string problem_;
    std::string lockFile_;  // the lock file this object made, removed on close
};

// The process that holds `path` by an flock or a lock file; 0 when none is known.
long deviceHolder(const std::string& path, const std::string& lockFolder = "");

// "… is in use by another program (process 1234)": the sentence for a held device.
std::string heldDeviceText(const std::string& path, long holder);

// The name of a device's lock file: "LCK.." and the device's path under /dev with each '/'
// made '_' ("LCK..ttyUSB0", "LCK..pts_7"), links followed first.
std::string deviceLockName(const std::string& path);

// The lock file of a device ("/run/lock/LCK..ttyUSB0"), in `lockFolder` or else the first
// usable lock folder; "" when there is none.
std::string deviceLockFile(const std::string& path, const std::string& lockFolder = "");

}  // namespace nimbrel
