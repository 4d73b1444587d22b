#include "message/message_response.h"

#include "platform/dialogs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/letter_case.h"

namespace nimbrel {

namespace {
struct HintRule {
    int numbers[2];
    const char* hint;
};

// In order: a later rule overrides an earlier one.
constexpr HintRule NumberHints[] = {
    {{ErrOverflow, 0}, "You appear to have found an excessively large number"},
    {{ErrDeviceUnavailable, ErrDiskNotReady}, "Drive not ready"},
    {{ErrFileNotFound, 0}, "File not found at stated location"},
    {{ErrDeviceIo, 0}, "There may be something wrong with your disk"},
    {{ErrPermissionDenied, ErrPathFileAccess}, "Are you trying to write to a Read-Only disk?"},
    {{ErrPathNotFound, 0},
     "File Path not found. If you are in Directory and the filter is On, click it Off"},
};
constexpr const char* ProblemHint = "Drive not ready or your disk is corrupted";

bool beginsWithProblem(const std::string& detail) {
    static const char word[] = "PROBLEM";
    if (detail.size() < sizeof word - 1) return false;
    for (size_t i = 0; i < sizeof word - 1; ++i) {
        char c = detail[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}
}  // namespace

std::string detailNamingTheFile(const std::string& detail, const std::string& path) {
    if (path.empty()) return detail;
    if (detail.empty()) return path;
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (containsIgnoringCase(detail, name)) return detail;
    return detail + "\r\n" + path;
}

std::string hintFor(int number, const std::string& detail, const std::string& current) {
    std::string hint = current;
    for (const HintRule& r : NumberHints)
        if (number == r.numbers[0] || (r.numbers[1] != 0 && number == r.numbers[1])) hint = r.hint;
    if (beginsWithProblem(detail)) hint = ProblemHint;
    return hint;
}

ShownMessage waitresponse(const Failure& pending, MessageState& m, Dialogs& dialogs,
                          FileTable& files) {
    dialogs.beep();
    ShownMessage shown;
    shown.Label2 = pending.description();
    shown.Label3 = "Error number " + std::to_string(pending.number());
    m.MessageText = hintFor(pending.number(), m.MessageDetail, m.MessageText);
    // A failure that knows better than its number and the step's text says so ("... is a
    // folder, not a file").
    if (!pending.hint().empty()) m.MessageText = pending.hint();
    shown.Label7 = detailNamingTheFile(m.MessageDetail, pending.path());
    shown.Label1 = m.MessageText;
    m.MessageText.clear();
    m.MessageDetail.clear();
    files.closeAll();
    return shown;
}

}  // namespace nimbrel
