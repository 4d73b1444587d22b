#pragma once
// A file's bytes as they stand, for a test to compare ("" when there is no such file).
#include <fstream>
#include <sstream>
#include <string>

namespace nimbrel::test {

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace nimbrel::test
