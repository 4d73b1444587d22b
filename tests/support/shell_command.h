#pragma once
// A command line's output, for the desktop tests that ask the X server's tools (xdotool) and
// the system what they see.
#include <cstdio>
#include <string>

namespace nimbrel::test {

// What `command`, run by /bin/sh, writes on its standard output, without the newlines and
// spaces at its end; "" when it cannot be run.
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace nimbrel::test
