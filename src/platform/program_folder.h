#pragma once
// The folder the program keeps its files in. `--folder DIR` when given; else, when the program
// runs from an installed prefix (PREFIX/bin with a PREFIX/share/nimbrel beside it), the folder
// "Nimbrel" in the user's home, made on first start with the help files copied in; else the
// executable's own folder, so a build tree or an unpacked copy keeps everything beside itself.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::array<const char*, 2> HelpFileNames = {"NimbrelBeaufort.txt",
                                                             "NimbrelNotesDIR.TXT"};
inline constexpr const char* HomeFolderName = "Nimbrel";

struct ProgramFolder {
    std::string path;
    // The installed help files (PREFIX/share/nimbrel), copied into `path` when missing there;
    // empty when nothing is to be copied.
    std::string helpSource;
};

// The rule above, for the executable at `executable` (an absolute path) and the home folder
// `home` (empty when the user has none).
ProgramFolder chooseProgramFolder(const std::string& folderOption, const std::string& executable,
                                  const std::string& home);

// Makes the folder when it is missing and copies in the help files it lacks (each written
// under a temporary name and renamed, so no half-copied file is left). Returns an error text.
std::optional<std::string> prepareProgramFolder(const ProgramFolder& folder);

// Whether `name` is one of the files the program writes in its folder: the Nimbrel… files
// (settings, history, D and P files, help files) and the download's working files.
bool isProgramFileName(std::string_view name);

// Removes what writers of the program's files killed before their rename left in the current
// folder (their partial files), when no live process writes them any more.
void removeLeftoverPartialFiles();

// The user's home folder: HOME, else the password database's entry; empty when neither has one.
std::string homeFolder();

}  // namespace nimbrel
