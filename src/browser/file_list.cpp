#include "browser/file_list.h"

#include "browser/browser_logic.h"
#include "browser/browser_state.h"
#include "platform/failure.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace nimbrel {

namespace {
namespace fs = std::filesystem;

using nimbrel::upperAscii;
constexpr auto upper = upperAscii;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Letter case ignored, then by character code, as the list box sorts.
bool listedBefore(const std::string& a, const std::string& b) {
    const std::string ua = upperCase(a), ub = upperCase(b);
    return ua != ub ? ua < ub : a < b;
}

// A folder that cannot be listed: not there, not a folder, or not readable.
Failure folderFailure(const std::error_code& ec) {
    if (ec.value() == ENOENT || ec.value() == ENOTDIR) return Failure(ErrPathNotFound);
    return failureFromErrno(ec.value());
}
}  // namespace

std::string fileListPattern(const BrowserState& b, bool filterOn, const std::string& prefix) {
    return DataFilePrefix + b.InfixFilter + (filterOn ? prefix : std::string()) + b.FilePattern;
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    size_t p = 0, n = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            // Let the last "*" take one more character and try again from there.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern) {
    std::error_code ec;
    if (folder.empty()) throw Failure(ErrPathNotFound);
    fs::directory_iterator it(folder, ec);
    if (ec) throw folderFailure(ec);
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw folderFailure(ec);
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string name = it->path().filename().string();
        if (wildcardMatch(pattern, name)) names.push_back(std::move(name));
    }
    if (ec) throw folderFailure(ec);
    std::sort(names.begin(), names.end(), listedBefore);
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

std::string clickedPath(const std::string& folder, const std::string& name) {
    return upperCase(joinPath(folder, name));
}

bool namesRawFile(const std::string& text1) {
    return text1.size() >= 9 && upper(text1[8]) == 'D';
}

bool isRawKind(const std::string& infixFilter) {
    return infixFilter == "LD " || infixFilter == "ED ";
}

std::string revisedName(const std::string& dFileName) {
    return dFileName.substr(0, 8) + "P R" + (dFileName.size() > 9 ? dFileName.substr(9) : "");
}

std::string revisedPFilePath(const std::string& dPath) {
    const size_t slash = dPath.find_last_of("/\\");
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return dPath.substr(0, nameAt) + revisedName(dPath.substr(nameAt));
}

std::string existingPathIgnoringCase(const std::string& path) {
    if (path.empty()) return path;
    const fs::path whole(path);
    fs::path found = whole.root_path();
    std::vector<fs::path> parts;
    for (const fs::path& part : whole.relative_path())
        if (!part.empty()) parts.push_back(part);
    for (size_t i = 0; i < parts.size(); ++i) {
        const fs::path& part = parts[i];
        // Of the names that match with letter case ignored (the name as written first), one of
        // the kind the path wants: a folder on the way, a file at its end. Another kind is
        // taken only when there is none of that kind; a link that leads nowhere is no match.
        const bool last = i + 1 == parts.size();
        auto wanted = [last](const fs::file_status& st) {
            return last ? fs::is_regular_file(st) : fs::is_directory(st);
        };
        std::error_code ec;
        const fs::file_status exactStatus = fs::status(found / part, ec);
        const bool exactExists = !ec && fs::exists(exactStatus);
        if (exactExists && wanted(exactStatus)) {
            found /= part;
            continue;
        }
        fs::path match, fallback = exactExists ? part : fs::path();
        const fs::path dir = found.empty() ? fs::path(".") : found;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path().filename();
            if (!sameTextIgnoringCase(entry.string(), part.string())) continue;
            std::error_code typeError;
            const fs::file_status st = fs::status(it->path(), typeError);
            if (typeError || !fs::exists(st)) continue;
            if (wanted(st)) {
                match = entry;
                break;
            }
            if (fallback.empty()) fallback = entry;
        }
        if (match.empty()) match = fallback;
        if (match.empty()) return path;
        found /= match;
    }
    return found.string();
}

}  // namespace nimbrel
