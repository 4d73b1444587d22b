#pragma once
// The directory window's file list and selection, without a window: the list pattern, wildcard
// matching with letter case ignored, the listing of a folder, the full path of a clicked file,
// the revised P file's name, and the path a shown (upper-case) path opens under.
#include "platform/letter_case.h"  // upperCase, as the browser shows paths

#include <string>
#include <vector>

namespace nimbrel {

struct BrowserState;

inline constexpr const char* NoFileSelected = "Selected File - Nil";
inline constexpr const char* NoFileSelectedYet = "No file selected yet";
inline constexpr const char* NotForPlotting =
    "This file is not suitable for plotting, only for viewing or recompiling";
inline constexpr const char* FullPathPrefix = "Full path name = \r\r";
inline constexpr const char* DataFilePrefix = "Nimbrel";
inline constexpr const char* AllTextFiles = "*.TXT";
inline constexpr const char* AllFiles = "*";

// "Nimbrel" + InfixFilter + prefix + FilePattern; the prefix counts only while the filter is on.
std::string fileListPattern(const BrowserState& b, bool filterOn, const std::string& prefix);

// Wildcard matching as the file list does it: "*" any run of characters, "?" any one
// character, letters compared without regard to case.
bool wildcardMatch(const std::string& pattern, const std::string& name);

// The names of the files (not folders) in `folder` that match `pattern`, sorted as the list
// shows them (letter case ignored, then by character code). Failure 76 when the folder is not
// there, 70 when it cannot be read.
std::vector<std::string> listFiles(const std::string& folder, const std::string& pattern);

// Folder and file name joined: one separator, none added after a folder that ends in one (a
// drive root).
std::string joinPath(const std::string& folder, const std::string& name);

// ClickedPath: the joined path in upper case.
std::string clickedPath(const std::string& folder, const std::string& name);

// Whether the text of Text1 names a raw (D) file: its 9th character, in upper case, is "D".
bool namesRawFile(const std::string& text1);

// Whether the chosen kind is a raw one ("LD " or "ED "), which cannot be plotted.
bool isRawKind(const std::string& infixFilter);

// The revised P file's name of a D file: its first 8 characters, "P R", then the name from its
// 10th character on ("NimbrelLD 03Jul05.txt" gives "NimbrelLP R 03Jul05.txt").
std::string revisedName(const std::string& dFileName);

// The revised P file beside the D file `dPath`: its folder (as written, a drive root
// included) and the revised name of its file name.
std::string revisedPFilePath(const std::string& dPath);

// The path that opens a file the browser shows in upper case: the path itself when it exists,
// else the existing path whose parts match it with letter case ignored, else the path as given.
std::string existingPathIgnoringCase(const std::string& path);

}  // namespace nimbrel
