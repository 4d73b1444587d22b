#include "platform/editor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace nimbrel {

bool DesktopEditor::start(const std::string& path, std::string& why) {
    static const char* const candidates[] = {
        "gnome-text-editor", "gedit",   "kwrite",  "kate",    "mousepad", "pluma", "xed",
        "featherpad",        "leafpad", "notepad", "xdg-open"};
    for (const char* name : candidates) {
        QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (program.isEmpty()) continue;
        if (QProcess::startDetached(program, QStringList{QString::fromLocal8Bit(path.c_str())}))
            return true;
        why = std::string("the editor ") + name + " could not be started";
        return false;
    }
    why = "no plain-text editor was found on this system";
    return false;
}

}  // namespace nimbrel
