#pragma once
// Which plain-text editor shows a file: the user's VISUAL or EDITOR when it names a program with
// a window of its own, else the desktop's default application for plain text, else the first
// of a known list of desktop editors that is installed. Plain C++; the environment comes in as
// data so that a test can set it up.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// One way to start an editor for a file: the program and its arguments (the path among them).
struct EditorCommand {
    std::string program;            // an absolute path to the executable
    std::vector<std::string> args;  // the file's path included
    std::string origin;             // "VISUAL", "EDITOR", "the desktop default" or a known name
};

// What the choice reads of the system.
struct EditorEnvironment {
    std::string visual, editor;  // the values of VISUAL and EDITOR ("" when unset)
    // The absolute path of an executable found on PATH (or given with a slash), "" when none.
    std::function<std::string(const std::string& name)> findExecutable;
    // Folders that hold mimeapps.list files, most important first (the user's config first).
    std::vector<std::string> mimeappsFolders;
    // Folders that hold applications/*.desktop, most important first.
    std::vector<std::string> dataFolders;
};

// The editors shipped by the desktops of Debian, tried in this order when neither the user's
// choice nor a desktop default applies.
extern const std::vector<std::string> KnownEditors;

// The candidates in the order they are tried, and for each rejected choice why (kept to tell the
// user what was tried when nothing starts).
struct EditorChoice {
    std::vector<EditorCommand> candidates;
    std::vector<std::string> passedOver;
};
EditorChoice chooseEditors(const EditorEnvironment& env, const std::string& path);

// The environment of this process: VISUAL, EDITOR, PATH and the XDG folders.
EditorEnvironment systemEditorEnvironment();

// The words of a desktop entry's Exec line, unquoted, with the file's field codes (%f %F %u %U)
// replaced by `path` and the others dropped; nullopt for a line that cannot be read.
std::optional<std::vector<std::string>> desktopExecWords(const std::string& exec,
                                                         const std::string& path);

}  // namespace nimbrel
