#pragma once
// The directory window's decisions that need no window: drive roots, the sorted history box,
// the folder change of Dir1 and "remember a folder".
#include "browser/browser_state.h"

#include <functional>
#include <string>

namespace nimbrel {

struct MessageState;

inline constexpr const char* FolderChangeDetail = "Problem Trying to Change Directory Path";

// The settings and history files hold one path a line, so a path with a CR or LF in it could
// not be kept there without shifting the lines after it: the browser refuses such a folder or
// file, and nothing stores one.
bool holdsLineBreak(const std::string& path);
// The failure of choosing such a folder or file: "Bad file name or number" (52), named, with a
// hint that says what is wrong with the name.
class Failure;
Failure lineBreakInName(const std::string& path);

// Letter case ignored (ASCII), as the browser compares paths.
bool sameTextIgnoringCase(const std::string& a, const std::string& b);

// The drive root a path lies on: "X:\" in upper case for a path that starts with a drive
// letter, "/" for an absolute path here; DefaultDriveRoot for a path that names no drive.
std::string driveRootOf(const std::string& path);

// Whether `path` begins with the drive root `drive` (letter case ignored).
bool onDrive(const std::string& path, const std::string& drive);

// Adds a folder to the list of Combo1 at its sorted place (letter case ignored, then by
// character code; an equal entry goes after those already there).
void addComboItem(BrowserState& b, const std::string& path);

// Remember a folder: a folder below the root of the default drive becomes the text of Combo1,
// (a folder whose path holds a line break is never remembered)
// joins the history when it is not there yet (letter case ignored) and there is room, and
// becomes the current folder. `inFolderChange`: the folder change of Dir1 also makes the drive
// root of the default drive the current folder.
void rememberFolder(BrowserState& b, const std::string& folder, bool inFolderChange);

// The change handling of Dir1 for its new path `folder`: the file list takes the path
// (`setFileListPath`, may be empty) and the folder is remembered. MessageDetail names the step
// while it runs; a failure leaves it set for the step that changed the folder.
void Dir1Change(BrowserState& b, MessageState& m, const std::string& folder,
                const std::function<void(const std::string&)>& setFileListPath = {});

}  // namespace nimbrel
