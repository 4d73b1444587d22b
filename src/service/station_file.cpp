#include "service/station_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel {

namespace {

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The whole of a plain file, opened without blocking (a FIFO in its place never holds us up).
// Returns false when there is no file at all.
bool readPlainFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw StationFileError(path + ": cannot read: " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw StationFileError(path + ": is no plain file");
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw StationFileError(path + ": cannot read: " + std::strerror(e));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > 1 << 20) {
            ::close(fd);
            throw StationFileError(path + ": is too long for a station file");
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

std::vector<StationFileEntry> readStationFile(const std::string& path) {
    std::string text;
    std::vector<StationFileEntry> entries;
    if (!readPlainFile(path, text)) return entries;
    // Editors on some systems begin a UTF-8 file with a byte-order mark: it is no part of the
    // first line.
    const size_t bom = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::string section;
    int number = 0;
    for (size_t start = bom; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::string where = path + ": line " + std::to_string(number);
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                throw StationFileError(where + ": a section header is [NAME]");
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw StationFileError(where + ": \"" + line + "\" is no key = value line");
        StationFileEntry e{section, trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)),
                           number};
        if (e.key.empty()) throw StationFileError(where + ": a key is missing before =");
        if (e.section.empty())
            throw StationFileError(where + ": key " + e.key + " stands before any [section]");
        // A key given twice is a mistake either way it is meant: neither line is taken silently.
        for (const StationFileEntry& earlier : entries)
            if (earlier.section == e.section && earlier.key == e.key)
                throw StationFileError(path + ": lines " + std::to_string(earlier.line) + " and " +
                                       std::to_string(number) + ": [" + e.section + "] " + e.key +
                                       " is given twice; keep one of them");
        entries.push_back(std::move(e));
    }
    return entries;
}

void applyStationFile(const std::string& path, const std::vector<StationFileEntry>& entries,
                      const std::vector<std::unique_ptr<StationService>>& services) {
    for (const StationFileEntry& e : entries) {
        const std::string where = path + ": line " + std::to_string(e.line) + ": ";
        if (e.section == HubSection) continue;  // nimbrel-tools hub reads it itself
        StationService* service = nullptr;
        for (const auto& s : services)
            if (s->takesSection(e.section)) service = s.get();
        if (!service) throw StationFileError(where + "unknown section [" + e.section + "]");
        try {
            service->takeEntry(path, e);
        } catch (const UsageError& u) {
            throw StationFileError(where + "[" + e.section + "] " + e.key + ": " + u.what());
        }
    }
}

void StationService::takeEntry(const std::string&, const StationFileEntry& entry) {
    options().takeKey(entry.key, entry.value);
}

std::string readSecretFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw UsageError(path + ": cannot read: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw UsageError(path + ": is no plain file");
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw UsageError(path + ": others may read it; make it readable by its owner only " +
                         "(chmod 600)");
    }
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    if (text.empty()) throw UsageError(path + ": is empty");
    return text;
}

}  // namespace nimbrel
