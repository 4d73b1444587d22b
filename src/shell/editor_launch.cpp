#include "shell/editor_launch.h"

#include "platform/dialogs.h"
#include "platform/editor.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "program/program.h"
#include "program/settings_file.h"

#include <filesystem>

namespace nimbrel {

namespace {
const char* const SettingsMissingText = "Your NimbrelSettings.Txt file is not where this\r\n"
                                        "program expects to find it, in the same\r\n"
                                        "folder as the program";
const char* const NoEditorText = "Your PC does not appear to support the Notepad\r\n"
                                 "text editor through this program. You need to\r\n"
                                 "access the editor from within Windows own facility.";
}  // namespace

EditorStart openInEditor(Program& p, const std::string& path, bool check) {
    p.files.ViewPath = path;
    p.files.ViewCommand = EditorCommand;
    if (check) {
        try {
            TextInput probe(p.openFiles, path);
            probe.close();
        } catch (const Failure& f) {
            return {f.number(), f.description()};
        }
    }
    std::string why;
    if (!p.platform.editor.start(path, why)) return {ErrPathFileAccess, why};
    return {};
}

bool showInEditor(Program& p, const std::string& path, bool check) {
    EditorStart r = openInEditor(p, path, check);
    if (r.ok()) return true;
    if (r.error == ErrFileNotFound || r.error == ErrPathNotFound)
        p.platform.dialogs.warn("The file " + path + " could not be found." + "\r\n" +
                                "It cannot be shown in the text editor.");
    else
        p.platform.dialogs.warn("The file " + path +
                                " could not be shown in the text editor:" + "\r\n" + r.why);
    return false;
}

std::string helpFilePath(const std::string& name) {
    // In the program folder, the process's working folder, also when --folder names it: the
    // executable's folder is no place to look (an installed program's is /usr/bin).
    return name;
}

bool EditIn(Program& p) {
    p.files.ViewCommand = EditorCommand;
    p.files.ViewPath = SettingsFileName;
    p.messages.MessageDetail = SettingsFileName;
    EditorStart r;
    try {
        TextInput probe(p.openFiles, SettingsFileName);
        probe.close();
        p.messages.MessageDetail = std::string(EditorCommand) + SettingsFileName;
        r = openInEditor(p, SettingsFileName, false);
    } catch (const Failure& f) {
        r = {f.number(), f.description()};
    }
    if (r.ok()) {
        p.messages.MessageDetail.clear();
        return true;
    }
    // When no editor starts, a paragraph after the warning names the file and what was tried.
    p.platform.dialogs.warn(r.error == ErrFileNotFound ? std::string(SettingsMissingText)
                                                       : std::string(NoEditorText) + "\r\r\n" +
                                                             SettingsFileName + ": " + r.why);
    p.openFiles.closeAll();
    return false;
}

}  // namespace nimbrel
