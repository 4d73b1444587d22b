#pragma once
// The web page's own files, built into the program: the page, its style sheet, its script and
// its icon; with the chart library, Debian's, read from /usr/share/javascript at the start.
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

struct WebOptions;

inline constexpr const char* ChartJsPath = "/lib/chart.min.js";

// A file as the server keeps it: its text, that text compressed and its entity tag, made once.
struct StaticFile {
    std::string path;  // "/", "/style.css", ...
    std::string type;  // the Content-Type
    std::string body;
    std::string gzipped;   // empty: not worth it
    std::string tag;       // the entity tag, quoted
    bool lasting = false;  // named by the page with its tag: a cache may keep it for a year
};

// The page with the station's name and place, and the files it names (by addresses that carry
// their tags, so a new version is fetched anew); the chart library when it is installed. With
// `memoryHistory` the page says that its charts come from memory, not from an archive. With a
// `basePath` ("/station/north") every address the page and its scripts name lies under it, for
// a server that serves the page below its root; the files keep their own paths ("/app.js").
std::vector<StaticFile> staticFiles(const WebOptions& options, bool memoryHistory,
                                    const std::string& basePath = {});

// Text for HTML: & < > " ' as references.
std::string htmlEscaped(std::string_view text);

// The page's parts, for the builder.
extern const char* const PageHtml;
extern const char* const StyleCss;
extern const char* const AppJs;
// The derived readings' cards, the tendency's arrow, the alarms' banner, the records and the
// links to the climate summaries (web_script_derived.cpp).
extern const char* const DerivedJs;
extern const char* const IconSvg;
extern const char* const MemoryHistoryNote;

}  // namespace nimbrel
