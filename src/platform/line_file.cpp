#include "platform/line_file.h"

#include "platform/failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

LineFile::~LineFile() {
    close();
}

void LineFile::create(const std::string& path) {
    close();
    // Never through a link, and never waiting on anything but a plain file (a FIFO planted
    // under the name would block the open for ever).
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw folderInTheWay(path);
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw Failure(ErrPathFileAccess).onFile(path);
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ELOOP) throw linkInTheWay(path);
    if (fd < 0) throw failureFromErrno(errno, path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Failure(ErrPathFileAccess).onFile(path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    size_ = 0;
}

void LineFile::writeLine(std::string_view line) {
    if (fd_ < 0) throw Failure(ErrBadFileNumber);
    buf_.assign(line);
    buf_.append("\r\n", 2);
    const char* data = buf_.data();
    size_t left = buf_.size();
    while (left > 0) {
        ssize_t w = ::write(fd_, data, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : ENOSPC;
            // Whatever part of the line reached the file goes again, so that it ends in a whole
            // line; the next write starts there.
            if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0)
                ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
            throw failureFromErrno(err, path_);
        }
        data += w;
        left -= static_cast<size_t>(w);
    }
    size_ += buf_.size();
}

void LineFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace nimbrel
