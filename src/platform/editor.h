#pragma once
// The desktop's plain-text editor, started detached for one file. The path reaches the editor
// as one argument, never through a shell.
#include <string>

namespace nimbrel {

class EditorLauncher {
  public:
    virtual ~EditorLauncher() = default;
    // Starts the editor for `path` and returns at once. On failure returns false and says why.
    virtual bool start(const std::string& path, std::string& why) = 0;
};

// Starts the first editor of chooseEditors (editor_choice.h) that starts; when none does, `why`
// names the file and everything that was tried. The editor gets the file's absolute path with
// the file system's bytes unchanged (a name that is not valid UTF-8 included).
class DesktopEditor : public EditorLauncher {
  public:
    bool start(const std::string& path, std::string& why) override;
};

}  // namespace nimbrel
