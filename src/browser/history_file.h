#pragma once
// "NimbrelHistory.txt": the folders of the history box, one path a line.
#include "browser/browser_state.h"

namespace nimbrel {

class FileTable;
class TextInput;

inline constexpr const char* HistoryFileName = "NimbrelHistory.txt";

// Start-up's read, from an open file, after ComboPaths entries 1 on: a line is taken when it
// is not empty and differs exactly from the path taken just before it; each taken path also
// joins the list of Combo1. Reading stops once MaxHistoryPaths paths are taken: the rest of a
// longer file stays unread, and the file itself is left as it is.
void readHistory(BrowserState& b, TextInput& in);

// Writes the history file anew holding the single line of the default drive root.
void recreateHistoryFile(FileTable& files);

}  // namespace nimbrel
