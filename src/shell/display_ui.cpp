#include "shell/display_ui.h"

#include <cstdio>
#include <cstdlib>

namespace nimbrel {

namespace {
struct Kept {
    QtMsgType type;
    QString text;
};
std::vector<Kept>& kept() {
    static std::vector<Kept> messages;
    return messages;
}

void keepBack(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayLine, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    kept().push_back({type, text});
}
}  // namespace

DisplayGuard::DisplayGuard() : previous_(qInstallMessageHandler(keepBack)) {}

DisplayGuard::~DisplayGuard() {
    if (active_) opened();
}

void DisplayGuard::opened() {
    if (!active_) return;
    active_ = false;
    qInstallMessageHandler(previous_);
    const QMessageLogContext context;
    for (const Kept& k : kept())
        qt_message_output(k.type, context, k.text);
    kept().clear();
}

}  // namespace nimbrel
