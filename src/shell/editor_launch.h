#pragma once
// Opening files in the external text editor: the existence check, the start, and the messages
// of each site.
#include <string>

namespace nimbrel {

struct Program;

inline constexpr const char* EditorCommand = "Notepad ";

// Result of an editor start: 0 when started, else the failure's run-time error number
// (53 when the file is missing); `why` says what went wrong.
struct EditorStart {
    int error = 0;
    std::string why;
    bool ok() const { return error == 0; }
};

// Sets ViewPath (and ViewCommand), checks that the file can be opened when `check` is set,
// and starts the editor with the path as one argument.
EditorStart openInEditor(Program& p, const std::string& path, bool check = true);

// The sites that have no messages of their own (Beaufort, the view buttons): on failure, a beep
// and an orderly warning naming the file. Returns true when the editor was started.
bool showInEditor(Program& p, const std::string& path, bool check = true);

// A help file of the program ("NimbrelBeaufort.txt"): the one in the program folder (the working
// folder), whether that is the default one or the one --folder names.
std::string helpFilePath(const std::string& name);

// EditIn: opens the settings file for editing. On failure: the beep and the warning of the
// settings file, every file closed. Returns true when the editor was started (the caller then
// swaps Change Settings for Reload Timings).
bool EditIn(Program& p);

}  // namespace nimbrel
