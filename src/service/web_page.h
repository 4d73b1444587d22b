#pragma once
// The web page's own files, built into the program: the page, its style sheet and its script.
// The chart library is Debian's, read from /usr/share/javascript at the start.
#include <string_view>
#include <vector>

namespace nimbrel {

struct WebAsset {
    const char* path;  // "/", "/style.css", "/app.js"
    const char* type;  // the Content-Type
    std::string_view body;
};

const std::vector<WebAsset>& webAssets();

}  // namespace nimbrel
