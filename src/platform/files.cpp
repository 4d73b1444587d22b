#include "platform/files.h"

#include "platform/failure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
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

int openPlainFileForReading(const std::string& path, std::uint64_t* length) {
    // Without waiting: a FIFO planted under the name would block the open for ever, and a
    // device or a folder is no file of the program's.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw failureFromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        throw failureFromErrno(err, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) throw folderInTheWay(path);
        throw notAPlainFile(path, st.st_mode);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (length) *length = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

TextInput::TextInput(FileTable& table, const std::string& path) : OpenFile(table, path) {
    try {
        fd_ = openPlainFileForReading(path, &length_);
    } catch (...) {
        unregister();
        throw;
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
    if (!readLine(line)) throw Failure(ErrPastEndOfFile).onFile(path_);
    return line;
}

// --- Partial files ---------------------------------------------------------------------------

namespace {
constexpr std::string_view PartialMark = ".partial-";
constexpr size_t SuffixDigits = 16;  // the unguessable part: 8 random bytes in hexadecimal

bool allOf(std::string_view s, const char* set) {
    return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}
}  // namespace

std::string partialFileName(std::string_view name, long pid, std::string_view suffix) {
    std::string s = ".";
    s.append(name);
    s.append(PartialMark);
    s += std::to_string(pid);
    s += '-';
    s.append(suffix);
    return s;
}

std::optional<PartialFile> parsePartialFileName(std::string_view file) {
    if (file.size() < 2 || file[0] != '.') return std::nullopt;
    const size_t mark = file.rfind(PartialMark);
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view rest = file.substr(mark + PartialMark.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, dash), suffix = rest.substr(dash + 1);
    if (!allOf(pid, "0123456789") || pid.size() > 9 || pid[0] == '0') return std::nullopt;
    if (suffix.size() != SuffixDigits || !allOf(suffix, "0123456789abcdef")) return std::nullopt;
    return PartialFile{std::string(file.substr(1, mark - 1)), std::stol(std::string(pid))};
}

bool processAlive(long pid) {
    if (pid <= 0) return false;
    // Another user's process answers "not permitted": it is there all the same.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<std::string> removeStalePartialFiles(const std::string& folder,
                                                 bool (*ownName)(std::string_view)) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return removed;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view file = e->d_name;
        const auto partial = parsePartialFileName(file);
        if (!partial || !ownName(partial->name)) continue;
        // This process has written nothing yet at its start: a name with its id is another's.
        if (partial->pid == ::getpid() || processAlive(partial->pid)) continue;
        const std::string path = prefix + std::string(file);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed.emplace_back(file);
    }
    ::closedir(dir);
    return removed;
}

// --- TextOutput ------------------------------------------------------------------------------

namespace {

std::string folderPart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string namePart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where `path` leads through its symbolic links: the path itself when it is none. A chain that
// does not end is a failure (40).
std::string followLinks(const std::string& path) {
    std::string at = path;
    for (int step = 0; step < 40; ++step) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0) throw failureFromErrno(errno, path);
        to.resize(static_cast<size_t>(n));
        at = !to.empty() && to[0] == '/' ? to : folderPart(at) + to;
    }
    throw failureFromErrno(ELOOP, path);
}

std::string unguessableSuffix() {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device rd;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Creates a new file beside `target` for writing: exclusively, never through a link, under a
// name that cannot be guessed. Returns the descriptor, or -1 with errno set.
int createTemporaryBeside(const std::string& target, std::string& made) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name =
            folderPart(target) + partialFileName(namePart(target), ::getpid(), unguessableSuffix());
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

TextOutput::TextOutput(FileTable& table, const std::string& path, Mode mode)
    : OpenFile(table, path), mode_(mode) {
    try {
        open();
    } catch (...) {
        unregister();
        throw;
    }
    buf_.reserve(1 << 16);
}

void TextOutput::open() {
    target_ = mode_ == Mode::AtomicThroughLink ? followLinks(path_) : path_;
    struct stat st {};
    const bool exists = ::lstat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw folderInTheWay(path_);
    if (exists && S_ISLNK(st.st_mode)) throw linkInTheWay(path_);
    if (replacesWhole()) {
        if (exists && !S_ISREG(st.st_mode)) throw notAPlainFile(path_, st.st_mode);
        // An atomic file must be creatable where the real one goes: the folder is tested the
        // same way.
        fd_ = createTemporaryBeside(target_, tempPath_);
        if (fd_ < 0) throw failureFromErrno(errno, path_);
        if (exists) ::fchmod(fd_, st.st_mode & 07777);  // the file keeps its permissions
        return;
    }
    // In place: never through a link, and without waiting on anything that is not a plain file
    // (a FIFO planted under the name would block the open for ever).
    if (exists && !S_ISREG(st.st_mode)) throw notAPlainFile(path_, st.st_mode);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      (mode_ == Mode::Append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ < 0) {
        if (errno == ELOOP) throw linkInTheWay(path_);
        throw failureFromErrno(errno, path_);
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw notAPlainFile(path_, opened.st_mode);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TextOutput::~TextOutput() {
    unregister();
    release();
}

void TextOutput::release() {
    if (fd_ >= 0) {
        if (!replacesWhole()) {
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
    if (durable && replacesWhole() && ::fsync(fd_) != 0 && errno != EINVAL) {
        throw failureFromErrno(errno, path_);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw failureFromErrno(errno, path_);
    if (replacesWhole()) {
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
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

std::string readWholeFile(FileTable&, const std::string& path) {
    std::uint64_t length = 0;
    int fd = openPlainFileForReading(path, &length);
    std::string all;
    all.reserve(static_cast<size_t>(length));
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

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace nimbrel
