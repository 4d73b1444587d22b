#pragma once
// A station's node name, checked before it becomes part of a topic, a path or a row: 1 to 64
// letters, digits, '_' and '-' (the host name as a node id is made of these).
#include <string_view>

namespace nimbrel {

inline constexpr size_t MaxNodeNameLength = 64;

inline bool isNodeName(std::string_view name) {
    if (name.empty() || name.size() > MaxNodeNameLength) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace nimbrel
