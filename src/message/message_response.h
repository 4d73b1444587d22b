#pragma once
// The message window's filling (waitresponse): the failure's description and number, what the
// program was doing (MessageDetail) and a hint chosen from the number. No window needed.
#include <string>

namespace nimbrel {

struct MessageState {
    std::string MessageDetail;  // what the program was doing when a failure struck
    std::string MessageText;    // the hint or box text
};

class Dialogs;
class Failure;
class FileTable;
struct MessageState;

// What the four text labels of NimbrelShowError show.
struct ShownMessage {
    std::string Label2;  // the failure's description
    std::string Label3;  // "Error number " and the number
    std::string Label7;  // MessageDetail
    std::string Label1;  // the hint
};

// The hint for a failure number, later rules overriding earlier ones; a detail that begins
// with "PROBLEM" (letter case ignored) overrides them all. With no rule, `current` stays.
std::string hintFor(int number, const std::string& detail, const std::string& current);

// What Label7 shows: MessageDetail, and the file whose operation failed when the detail does
// not name it already (the file alone when there is no detail).
std::string detailNamingTheFile(const std::string& detail, const std::string& path);

// Beeps, fills the texts from the pending failure, MessageDetail and the hint, clears
// MessageText and MessageDetail and closes every open data file.
ShownMessage waitresponse(const Failure& pending, MessageState& m, Dialogs& dialogs,
                          FileTable& files);

}  // namespace nimbrel
