#include "platform/editor.h"

#include "platform/editor_choice.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace nimbrel {

bool DesktopEditor::start(const std::string& path, std::string& why) {
    const EditorChoice choice = chooseEditors(systemEditorEnvironment(), path);
    std::vector<std::string> tried = choice.passedOver;
    for (const EditorCommand& c : choice.candidates) {
        QStringList args;
        for (const std::string& a : c.args)
            args << QString::fromLocal8Bit(a.c_str());
        if (QProcess::startDetached(QString::fromLocal8Bit(c.program.c_str()), args)) return true;
        tried.push_back(c.program + " (could not be started)");
    }
    why = "no text editor could be started. Tried: ";
    for (size_t i = 0; i < tried.size(); ++i)
        why += (i ? "; " : "") + tried[i];
    why += ".";
    return false;
}

}  // namespace nimbrel
