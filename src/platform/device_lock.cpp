#include "platform/device_lock.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace nimbrel {

namespace {

const char* const LockFolders[] = {"/run/lock", "/var/lock"};

// What a lock file says.
struct LockContent {
    enum State { Absent, Unreadable, Invalid, Pid } state;
    long pid = 0;
};

LockContent readLockFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {errno == ENOENT ? LockContent::Absent : LockContent::Unreadable};
    char buf[64] = {};
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return {LockContent::Unreadable};
    // ASCII, padded with blanks in front.
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    if (end == buf || pid <= 0 || pid > INT_MAX) return {LockContent::Invalid};
    return {LockContent::Pid, pid};
}

// The process holding an flock on the file (device node) `st` stands for, from /proc/locks.
long flockHolder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, where;
        words >> number >> kind >> advisory >> mode >> pid >> where;
        if (kind != "FLOCK") continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
        if (maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino)
            return std::strtol(pid.c_str(), nullptr, 10);
    }
    return 0;
}

// Whether the process a lock file names still holds the device. This process's own id holds
// it only while it has the device's flock (an id left from an earlier run of the same number
// does not).
bool lockHeld(const LockContent& c, const std::string& device) {
    if (c.state == LockContent::Unreadable) return true;
    if (c.state != LockContent::Pid) return false;
    if (c.pid != ::getpid()) return processAlive(c.pid);
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0 && flockHolder(st) == ::getpid();
}

std::string usableLockFolder(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    for (const char* folder : LockFolders) {
        struct stat st {};
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::access(folder, W_OK) != 0) continue;
        return folder;
    }
    return "";
}

}  // namespace

std::string deviceLockName(const std::string& path) {
    char real[PATH_MAX];
    std::string name = ::realpath(path.c_str(), real) ? std::string(real) : path;
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    while (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

std::string deviceLockFile(const std::string& path, const std::string& lockFolder) {
    const std::string folder = usableLockFolder(lockFolder);
    return folder.empty() ? "" : folder + "/" + deviceLockName(path);
}

long deviceHolder(const std::string& path, const std::string& lockFolder) {
    const std::string file = deviceLockFile(path, lockFolder);
    if (!file.empty()) {
        const LockContent c = readLockFile(file);
        if (c.state == LockContent::Pid && processAlive(c.pid)) return c.pid;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return flockHolder(st);
    return 0;
}

std::string heldDeviceText(const std::string& path, long holder) {
    std::string text = path + " is in use by another program";
    if (holder > 0) text += " (process " + std::to_string(holder) + ")";
    return text;
}

bool HeldDevice::takeLockFile(const std::string& path) {
    const std::string file = deviceLockFile(path, folder_.path);
    if (file.empty()) return true;  // no lock folder in use here: the flock still holds
    // The whole lock file under a temporary name first, then linked into place: an opener
    // never meets it half written.
    const size_t slash = file.rfind('/');
    std::string temp = file.substr(0, slash + 1) + "." + file.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return true;  // the folder refuses: the flock still holds
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    struct Temp {
        std::string path;
        ~Temp() { ::unlink(path.c_str()); }
    } made{temp};
    if (!written) return true;  // a lock folder that takes no data: the flock still holds

    auto removeFile = folder_.remove ? folder_.remove : &::unlink;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(temp.c_str(), file.c_str()) == 0) {
            lockFile_ = file;
            return true;
        }
        if (errno != EEXIST) return true;  // a folder without links: the flock still holds
        const LockContent there = readLockFile(file);
        if (there.state == LockContent::Absent) continue;  // gone meanwhile
        if (lockHeld(there, path)) {
            holder_ = there.state == LockContent::Pid ? there.pid : 0;
            error_ = EBUSY;
            return false;
        }
        // Left by a program that has ended: stale, taken over.
        if (removeFile(file.c_str()) != 0 && errno != ENOENT) {
            error_ = ENOLCK;
            problem_ = "the lock file " + file + " of " + path +
                       " is left by a program that has ended and cannot be removed (" +
                       std::strerror(errno) + "); remove it to use the device";
            return false;
        }
    }
    error_ = EBUSY;  // taken again each time by someone else
    return false;
}

void HeldDevice::dropLockFile() {
    if (lockFile_.empty()) return;
    const LockContent c = readLockFile(lockFile_);
    if (c.state == LockContent::Pid && c.pid == ::getpid()) ::unlink(lockFile_.c_str());
    lockFile_.clear();
}

bool HeldDevice::open(const std::string& path, int flags) {
    close();
    error_ = 0;
    holder_ = 0;
    problem_.clear();
    // The lock file first: a device another program holds is not even opened (an open can
    // change its lines).
    struct stat st {};
    const bool isDevice = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    if (isDevice && !takeLockFile(path)) return false;
    fd_ = ::open(path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        dropLockFile();
        if (error_ == EBUSY) holder_ = deviceHolder(path, folder_.path);  // another's TIOCEXCL
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd_);
        fd_ = -1;
        dropLockFile();
        if (error_ == EBUSY) holder_ = deviceHolder(path, folder_.path);
        return false;
    }
    if (isDevice) ::ioctl(fd_, TIOCEXCL);  // a terminal only; others say so at tcgetattr
    return true;
}

void HeldDevice::close() {
    dropLockFile();
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
}

}  // namespace nimbrel
