// libFuzzer target: the browser's folder listing over odd file names. The input is split at NUL
// bytes: a pattern, then entries whose first byte says what to make (a file, a folder, a FIFO or
// a dangling link) and whose rest is the name. The listing holds exactly the plain files the
// pattern matches, sorted as the list shows them; each listed name's clicked path (upper case)
// leads back to an existing file, and the names of revised files keep the name's tail.
#include "browser/file_list.h"
#include "fuzz_support.h"
#include "platform/failure.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InScratchFolder here("fuzz-folder-listing");
    const std::string folder = std::filesystem::current_path().string() + "/listing";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::create_directory(folder, ec)) std::abort();

    std::string_view all = fuzz::asText(data, size);
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t nul = all.find('\0');
        parts.push_back(all.substr(0, nul));
        if (nul == std::string_view::npos || parts.size() > 64) break;
        all.remove_prefix(nul + 1);
    }
    const std::string pattern(parts[0]);
    std::set<std::string> files;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].size() < 2) continue;
        const std::string name(parts[i].substr(1));
        if (name == "." || name == ".." || name.find('/') != std::string::npos || name.size() > 200)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) continue;  // the first of a name stands
        switch (parts[i][0] & 3) {
        case 0:
            fuzz::writeBytes(path, name);
            files.insert(name);
            break;
        case 1:
            ::mkdir(path.c_str(), 0755);
            break;
        case 2:
            ::mkfifo(path.c_str(), 0644);
            break;
        default:
            ::symlink("nowhere", path.c_str());
            break;
        }
    }

    std::vector<std::string> listed;
    try {
        listed = listFiles(folder, pattern);
    } catch (const Failure&) {
        std::abort();  // a folder that is there always lists
    }
    std::vector<std::string> want;
    for (const std::string& f : files)
        if (wildcardMatch(pattern, f)) want.push_back(f);
    std::vector<std::string> got = listed;
    std::sort(got.begin(), got.end());
    if (got != want) std::abort();
    if (std::adjacent_find(listed.begin(), listed.end()) != listed.end()) std::abort();
    // Listed twice, the same order: the sort is a total one.
    if (listFiles(folder, pattern) != listed) std::abort();

    for (const std::string& name : listed) {
        const std::string path = joinPath(folder, name);
        if (path != folder + "/" + name) std::abort();
        const std::string opened = existingPathIgnoringCase(clickedPath(folder, name));
        struct stat st {};
        if (::stat(opened.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
        const std::string revised = revisedName(name);
        if (name.size() > 9 &&
            revised.compare(revised.size() - (name.size() - 9), std::string::npos, name, 9) != 0)
            std::abort();
    }
    return 0;
}
