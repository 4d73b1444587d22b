#pragma once
// "NimbrelHistory.txt": the folders of the history box, one path a line.
#include "browser/browser_state.h"

#include <string>
#include <vector>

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

// Half of `n` rounded to the nearest whole number, a half going to the even one.
int halfRoundedToEven(int n);

// The gaps the history sort uses for `count` entries: count / 2 and then each gap / 2, both
// rounded to even, down to 1; none for a single entry.
std::vector<int> historySortGaps(int count);

// Sorts ComboPaths entries 1 to ComboCount ascending by character code with the gap-halving
// (Shell) sort of the browser's EXIT.
void sortHistory(BrowserState& b);

// EXIT's store of the history: sorts the entries, drops empty ones and each one equal to the
// path kept just before it, makes the kept paths entries 1 to ComboCount and the list of
// Combo1 (its text stays), and writes them to the history file, one a line. The file is
// replaced whole or not at all: a failure (Failure) leaves the older file as it was, while the
// history in memory is already sorted.
void storeHistory(BrowserState& b, FileTable& files);

}  // namespace nimbrel
