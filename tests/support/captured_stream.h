#pragma once
// A FILE* whose text the test reads back: what a session or a service prints to its stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace nimbrel::test {

struct Captured {
    Captured() : file(open_memstream(&data, &size)) {}
    ~Captured() {
        std::fclose(file);
        std::free(data);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::string text() {
        std::fflush(file);
        return std::string(data, size);
    }
    // The whole lines so far, without their ends.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string t = text();
        for (size_t start = 0, nl; (nl = t.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(t.substr(start, nl - start));
        return out;
    }
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file;
};

// All that was written to `file` (a file open for update, such as std::tmpfile()'s), read from
// its start.
inline std::string streamText(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, file))
        text += buf;
    return text;
}

}  // namespace nimbrel::test
