#include "service/archive_file.h"

#include "platform/device_lock.h"
#include "platform/failure.h"
#include "service/archive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

namespace {

const char* const LockSuffix = "-recorder";

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process id a lock file holds; 0 when none can be read.
long pidIn(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

}  // namespace

std::string archiveTarget(const std::string& path) {
    std::string at = path;
    for (int step = 0; step < 40; ++step) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0) return at;
        to.resize(static_cast<size_t>(n));
        const auto slash = at.rfind('/');
        at = !to.empty() && to[0] == '/'  ? to
             : slash == std::string::npos ? to
                                          : at.substr(0, slash + 1) + to;
    }
    throw ArchiveError(path + ": a chain of symbolic links that does not end",
                       ArchiveError::Kind::Unusable);
}

void checkArchivePath(const std::string& path, bool forWriting) {
    const std::string target = archiveTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw ArchiveError(folderInTheWay(path).hint(), ArchiveError::Kind::Unusable);
        if (!S_ISREG(st.st_mode))
            throw ArchiveError(notAPlainFile(path, st.st_mode).hint(),
                               ArchiveError::Kind::Unusable);
        return;
    }
    const int err = errno;
    const std::string folder = folderOf(target);
    struct stat fs {};
    const bool folderThere = ::stat(folder.c_str(), &fs) == 0 && S_ISDIR(fs.st_mode);
    if (err != ENOENT && folderThere) throw ArchiveError(path + ": " + std::strerror(err));
    if (!forWriting) {
        if (!folderThere)
            throw ArchiveError(path + ": no archive (the folder " + folder + " does not exist)");
        throw ArchiveError(path + ": no archive (the file does not exist)");
    }
    if (!folderThere) throw ArchiveError(path + ": the folder " + folder + " does not exist");
    if (::access(folder.c_str(), W_OK) != 0)
        throw ArchiveError(path + ": the folder " + folder +
                           " is read-only: the archive cannot be made there");
}

bool ArchiveWriterLock::take(const std::string& path) {
    release();
    holder_ = 0;
    const std::string file = archiveTarget(path) + LockSuffix;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd =
            ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int err = errno;
            throw ArchiveError(path + ": the recorder's lock file " + file +
                               " cannot be made: " + std::strerror(err));
        }
        struct stat mine {};
        if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            ::close(fd);
            throw ArchiveError(notAPlainFile(file, mine.st_mode).hint(),
                               ArchiveError::Kind::Unusable);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err != EWOULDBLOCK) {
                ::close(fd);
                throw ArchiveError(path + ": the recorder's lock file " + file +
                                   " cannot be locked: " + std::strerror(err));
            }
            holder_ = pidIn(fd);
            ::close(fd);
            if (holder_ == 0) holder_ = deviceHolder(file);  // from the kernel's list of flocks
            return false;
        }
        // The name must still lead to the file locked: a holder giving up removes it first.
        struct stat named {};
        if (::stat(file.c_str(), &named) != 0 || named.st_dev != mine.st_dev ||
            named.st_ino != mine.st_ino) {
            ::close(fd);
            continue;
        }
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(n), 0) != n) {
            // No room for eleven bytes: the flock holds all the same.
        }
        fd_ = fd;
        file_ = file;
        return true;
    }
    throw ArchiveError(path + ": the recorder's lock file " + file + " keeps changing");
}

void ArchiveWriterLock::release() {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());  // while still held, so nobody takes a file that is going
    ::close(fd_);
    fd_ = -1;
    file_.clear();
}

std::string heldArchiveText(const std::string& path, long holder) {
    return heldDeviceText(path, holder);
}

}  // namespace nimbrel
