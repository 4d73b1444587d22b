#pragma once
// Option values read strictly, with their range: the whole text is the number, or the option
// is refused with one line that names it.
#include <string>

namespace nimbrel {

// A number of seconds (a decimal fraction allowed) from `least` up; throws UsageError naming
// `option`.
double secondsOption(const std::string& option, const std::string& text, double least);
// A whole number in [least, most]; throws UsageError naming `option`.
long wholeOption(const std::string& option, const std::string& text, long least, long most);
// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; throws UsageError naming `option`.
void hostPortOption(const std::string& option, const std::string& text, std::string& host,
                    int& port);

}  // namespace nimbrel
