#include "browser/history_file.h"

#include "browser/browser_logic.h"
#include "platform/files.h"

namespace nimbrel {

void readHistory(BrowserState& b, TextInput& in) {
    std::string line;
    while (b.ComboCount < MaxHistoryPaths && in.readLine(line)) {
        if (line.empty() || line == b.ComboPaths[static_cast<size_t>(b.ComboCount)]) continue;
        b.ComboPaths[static_cast<size_t>(++b.ComboCount)] = line;
        addComboItem(b, line);
    }
}

void recreateHistoryFile(FileTable& files) {
    TextOutput out(files, HistoryFileName, TextOutput::Mode::Atomic);
    out.writeLine(DefaultDriveRoot);
    out.commit();
}

}  // namespace nimbrel
