#include "browser/browser_logic.h"

#include "platform/failure.h"
#include "platform/letter_case.h"

#include "message/message_response.h"

#include <algorithm>

namespace nimbrel {

namespace {
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// <0, 0, >0 with letter case ignored.
int compareIgnoringCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(upper(a[i]));
        unsigned char y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool sortsBefore(const std::string& a, const std::string& b) {
    int c = compareIgnoringCase(a, b);
    return c != 0 ? c < 0 : a < b;
}
}  // namespace

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    // The upper case the paths are shown and clicked in (UTF-8 letters included), so that a
    // clicked path finds its file again.
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

std::string driveRootOf(const std::string& path) {
    char first = upper(path.empty() ? '\0' : path[0]);
    if (path.size() >= 2 && first >= 'A' && first <= 'Z' && path[1] == ':')
        return std::string(1, first) + ":\\";
    if (!path.empty() && path[0] == '/') return "/";
    return DefaultDriveRoot;
}

bool onDrive(const std::string& path, const std::string& drive) {
    return !drive.empty() && path.size() >= drive.size() &&
           sameTextIgnoringCase(path.substr(0, drive.size()), drive);
}

void addComboItem(BrowserState& b, const std::string& path) {
    auto at = std::upper_bound(b.ComboList.begin(), b.ComboList.end(), path, sortsBefore);
    b.ComboList.insert(at, path);
}

bool holdsLineBreak(const std::string& path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

Failure lineBreakInName(const std::string& path) {
    return Failure(ErrBadFileNumber)
        .onFile(path)
        .withHint("The name holds a line break, which the settings and history files cannot "
                  "keep: rename it to use it here");
}

void rememberFolder(BrowserState& b, const std::string& folder, bool inFolderChange) {
    if (holdsLineBreak(folder)) return;
    if (folder.size() > b.CurrentDrive.size() && onDrive(folder, b.CurrentDrive)) {
        b.ComboText = folder;
        bool known = false;
        for (int i = 0; i <= b.ComboCount && !known; ++i)
            known = sameTextIgnoringCase(b.ComboPaths[static_cast<size_t>(i)], folder);
        // The history holds MaxHistoryPaths folders; a new one beyond them is not added.
        if (!known && b.ComboCount < MaxHistoryPaths) {
            addComboItem(b, folder);
            b.ComboPaths[static_cast<size_t>(++b.ComboCount)] = folder;
        }
        b.CurrentDirPath = folder;
    }
    if (inFolderChange && onDrive(folder, b.CurrentDrive)) b.CurrentDirPath = folder;
}

void Dir1Change(BrowserState& b, MessageState& m, const std::string& folder,
                const std::function<void(const std::string&)>& setFileListPath) {
    m.MessageDetail = FolderChangeDetail;
    if (setFileListPath) setFileListPath(folder);
    rememberFolder(b, folder, true);
    m.MessageDetail.clear();
}

}  // namespace nimbrel
