#include "platform/device_lock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

bool processAlive(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process id a lock file names (ASCII, possibly padded with blanks); 0 when none.
long lockFilePid(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return end != buf && pid > 0 ? pid : 0;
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

std::string deviceName(const std::string& path) {
    char real[PATH_MAX];
    std::string full = ::realpath(path.c_str(), real) ? std::string(real) : path;
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace

std::string deviceLockFile(const std::string& path) {
    for (const char* folder : LockFolders) {
        struct stat st {};
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::access(folder, W_OK) != 0) continue;
        return std::string(folder) + "/LCK.." + deviceName(path);
    }
    return "";
}

long deviceHolder(const std::string& path) {
    const std::string file = deviceLockFile(path);
    if (!file.empty()) {
        const long pid = lockFilePid(file);
        if (processAlive(pid)) return pid;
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
    const std::string file = deviceLockFile(path);
    if (file.empty()) return true;  // no lock folder in use here
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
            const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
            ::close(fd);
            if (!written) {
                ::unlink(file.c_str());
                return true;  // a lock folder that takes no data: the flock still holds
            }
            lockFile_ = file;
            return true;
        }
        if (errno != EEXIST) return true;  // the folder refuses: the flock still holds
        const long pid = lockFilePid(file);
        if (processAlive(pid) && pid != getpid()) {
            holder_ = pid;
            return false;
        }
        // Left by a program that has ended (or by this one, which holds the flock): stale.
        ::unlink(file.c_str());
    }
    return true;
}

bool HeldDevice::open(const std::string& path, int flags) {
    close();
    error_ = 0;
    holder_ = 0;
    fd_ = ::open(path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        if (error_ == EBUSY) holder_ = deviceHolder(path);  // TIOCEXCL of another program
        return false;
    }
    struct stat st {};
    const bool isDevice = ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd_);
        fd_ = -1;
        if (error_ == EBUSY) holder_ = deviceHolder(path);
        return false;
    }
    if (isDevice && !takeLockFile(path)) {
        ::close(fd_);
        fd_ = -1;
        error_ = EBUSY;
        return false;
    }
    if (isDevice) ::ioctl(fd_, TIOCEXCL);  // a terminal only; others say so at tcgetattr
    return true;
}

void HeldDevice::close() {
    if (!lockFile_.empty()) {
        if (lockFilePid(lockFile_) == getpid()) ::unlink(lockFile_.c_str());
        lockFile_.clear();
    }
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
}

}  // namespace nimbrel
