#include "platform/files.h"

#include "platform/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

FileTable::~FileTable() {
    closeAll();
}

void FileTable::closeAll() {
    while (!open_.empty()) {
        OpenFile* f = open_.back();
        open_.pop_back();
        f->table_ = nullptr;
        f->release();
    }
}

void FileTable::remove(OpenFile* f) {
    open_.erase(std::remove(open_.begin(), open_.end(), f), open_.end());
}

OpenFile::OpenFile(FileTable& table, std::string path) : path_(std::move(path)), table_(&table) {
    table.add(this);
}

OpenFile::~OpenFile() {
    unregister();
}

void OpenFile::unregister() {
    if (table_) table_->remove(this);
    table_ = nullptr;
}

void OpenFile::requireOpen() const {
    if (!table_) throw Failure(ErrBadFileNumber);
}

// --- TextInput -------------------------------------------------------------------------------

TextInput::TextInput(FileTable& table, const std::string& path) : OpenFile(table, path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        unregister();
        throw failureFromErrno(err, path);
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            unregister();
            throw Failure(ErrPathFileAccess);
        }
        length_ = static_cast<std::uint64_t>(st.st_size);
    }
    buf_.resize(1 << 16);
}

TextInput::~TextInput() {
    unregister();
    release();
}

void TextInput::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TextInput::close() {
    unregister();
    release();
}

bool TextInput::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failureFromErrno(errno, path_);
        if (n == 0) {
            eof_ = true;
            return false;
        }
        end_ += static_cast<size_t>(n);
        return true;
    }
}

bool TextInput::readLine(std::string& line) {
    std::string_view view;
    if (!readLine(view)) return false;
    line.assign(view.data(), view.size());
    return true;
}

bool TextInput::readLine(std::string_view& line) {
    requireOpen();
    size_t searched = 0;  // bytes after pos_ already searched for a line feed
    for (;;) {
        const char* base = buf_.data() + pos_;
        size_t avail = end_ - pos_;
        const void* nl = std::memchr(base + searched, '\n', avail - searched);
        if (nl) {
            size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base);
            size_t stop = len;
            if (stop > 0 && base[stop - 1] == '\r') --stop;
            line = std::string_view(base, stop);
            pos_ += len + 1;
            return true;
        }
        searched = avail;
        if (!fill()) {
            base = buf_.data() + pos_;
            avail = end_ - pos_;
            if (avail == 0) return false;
            size_t stop = avail;
            if (base[stop - 1] == '\r') --stop;  // a last line ended by CR only
            line = std::string_view(base, stop);
            pos_ = end_;
            return true;
        }
    }
}

std::string TextInput::nextLine() {
    std::string line;
    if (!readLine(line)) throw Failure(ErrPastEndOfFile);
    return line;
}

bool TextInput::atEnd() {
    requireOpen();
    if (pos_ < end_) return false;
    return !fill();
}

// --- TextOutput ------------------------------------------------------------------------------

namespace {
std::string temporaryNameFor(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".partial-" + std::to_string(::getpid());
}
}  // namespace

TextOutput::TextOutput(FileTable& table, const std::string& path, Mode mode)
    : OpenFile(table, path), mode_(mode) {
    std::string target = mode == Mode::Atomic ? temporaryNameFor(path) : path;
    // An atomic file must be creatable where the real one goes: test the folder the same way.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
    fd_ = ::open(target.c_str(), flags, 0666);
    if (fd_ < 0) {
        int err = errno;
        unregister();
        throw failureFromErrno(err, path);
    }
    if (mode == Mode::Atomic) tempPath_ = target;
    buf_.reserve(1 << 16);
}

TextOutput::~TextOutput() {
    unregister();
    release();
}

void TextOutput::release() {
    if (fd_ >= 0) {
        if (mode_ != Mode::Atomic) {
            try {
                flushBuffer();
            } catch (...) {
            }
        }
        ::close(fd_);
        fd_ = -1;
    }
    buf_.clear();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

void TextOutput::writeRaw(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw failureFromErrno(errno, path_);
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void TextOutput::flushBuffer() {
    if (fd_ < 0 || buf_.empty()) return;
    std::string pending;
    pending.swap(buf_);
    writeRaw(pending.data(), pending.size());
    pending.clear();
    buf_.swap(pending);
}

void TextOutput::write(std::string_view text) {
    requireOpen();
    buf_.append(text);
    if (buf_.size() >= (1 << 16)) flushBuffer();
}

void TextOutput::writeLine(std::string_view line) {
    requireOpen();
    buf_.append(line);
    buf_.append("\r\n", 2);
    if (buf_.size() >= (1 << 16)) flushBuffer();
}

void TextOutput::flush() {
    requireOpen();
    flushBuffer();
}

void TextOutput::commit(bool durable) {
    requireOpen();
    flushBuffer();
    if (durable && mode_ == Mode::Atomic && ::fsync(fd_) != 0 && errno != EINVAL) {
        throw failureFromErrno(errno, path_);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw failureFromErrno(errno, path_);
    if (mode_ == Mode::Atomic) {
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
            int err = errno;
            ::unlink(tempPath_.c_str());
            tempPath_.clear();
            unregister();
            throw failureFromErrno(err, path_);
        }
        tempPath_.clear();
    }
    unregister();
}

std::string readWholeFile(FileTable& table, const std::string& path) {
    TextInput in(table, path);
    std::string all;
    all.reserve(static_cast<size_t>(in.length()));
    std::string line;
    in.close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failureFromErrno(errno, path);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw failureFromErrno(err, path);
        }
        if (n == 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return all;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace nimbrel
