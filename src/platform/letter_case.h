#pragma once
// Upper case as the program shows and compares paths: ASCII letters, and the UTF-8 letters of
// file names from U+00E0 to U+00FE (but the division sign).
#include <string>

namespace nimbrel {

char upperAscii(char c);
std::string upperCase(std::string text);
// Whether `part` stands in `text`, letters compared in upper case.
bool containsIgnoringCase(const std::string& text, const std::string& part);

}  // namespace nimbrel
