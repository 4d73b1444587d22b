#include "platform/program_folder.h"

#include "platform/failure.h"
#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nimbrel {

namespace fs = std::filesystem;

ProgramFolder chooseProgramFolder(const std::string& folderOption, const std::string& executable,
                                  const std::string& home) {
    if (!folderOption.empty()) return {folderOption, {}};
    const fs::path bin = fs::path(executable).parent_path();
    const fs::path share = bin.parent_path() / "share" / "nimbrel";
    std::error_code ec;
    if (bin.filename() == "bin" && fs::is_directory(share, ec) && !home.empty())
        return {(fs::path(home) / HomeFolderName).string(), share.string()};
    return {bin.string(), {}};
}

std::optional<std::string> prepareProgramFolder(const ProgramFolder& folder) {
    std::error_code ec;
    if (folder.helpSource.empty()) return std::nullopt;
    const fs::path dir = folder.path;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return "cannot make the folder " + dir.string() + ": " + ec.message();
    }
    for (const char* name : HelpFileNames) {
        const fs::path target = dir / name;
        const fs::path source = fs::path(folder.helpSource) / name;
        if (fs::exists(target, ec) || !fs::exists(source, ec)) continue;
        // Written under a fresh temporary name and renamed into place, never through a link.
        try {
            FileTable files;
            const std::string bytes = readWholeFile(files, source.string());
            TextOutput out(files, target.string(), TextOutput::Mode::Atomic);
            out.write(bytes);
            out.commit();
        } catch (const Failure& f) {
            return "cannot copy " + source.string() + " into " + dir.string() + ": " +
                   (f.hint().empty() ? f.description() : f.hint());
        }
    }
    return std::nullopt;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

bool isProgramFileName(std::string_view name) {
    return name.starts_with("Nimbrel") || name == "store.txt" || name == "store1.txt" ||
           name == "store2.txt";
}

void removeLeftoverPartialFiles() {
    removeStalePartialFiles(".", isProgramFileName);
}

}  // namespace nimbrel
