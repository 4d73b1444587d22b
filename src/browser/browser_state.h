#pragma once
// The directory window's memory: folder history, history slots and the current folder.
#include <array>
#include <string>
#include <vector>

namespace nimbrel {

// The platform's default drive root ("C:\" on Windows, "/" here).
#ifdef _WIN32
inline constexpr const char* DefaultDriveRoot = "C:\\";
#else
inline constexpr const char* DefaultDriveRoot = "/";
#endif

inline constexpr int MaxHistoryPaths = 50;

struct BrowserState {
    std::array<std::string, MaxHistoryPaths + 1> ComboPaths{};  // entries 1 to ComboCount
    int ComboCount = 0;
    std::string StartFolder = DefaultDriveRoot;
    std::array<std::string, 3> HistoryDrive{}, HistoryPath{}, HistoryName{};
    int HistoryIndex = 1;
    int LastHistoryIndex = 0;
    std::string CurrentDrive = DefaultDriveRoot;
    std::string CurrentDirPath = DefaultDriveRoot;
    std::string SelectedPath, ClickedPath;
    std::string InfixFilter = "LP ";
    std::string FilePattern = "*.TXT";
    std::string ComboText;               // the text of the history box Combo1
    std::vector<std::string> ComboList;  // the list of Combo1, in its sorted order
};

}  // namespace nimbrel
