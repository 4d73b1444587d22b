// The hub's spool: each record taken from the broker goes first into a spool file beside the
// hub, and a hub killed before its batch was committed reads the spool again at its next start.
#include "service/hub.h"

#include "service/mqtt_record.h"
#include "service/node_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace nimbrel {

namespace {
// A spool file's name is prefix, number and suffix, such as NimbrelHub-spool-7.jsonl. readSpool()
// takes back only names of that form, so writer and reader have to change together.
constexpr const char* SpoolPrefix = "NimbrelHub-spool-";
constexpr const char* SpoolSuffix = ".jsonl";
}  // namespace

// Appends one line of node, tab and payload, which readSpool() splits at the first tab. The
// payload must hold no line break, since a line is a record there. Once spoolBroken_ is set, calls
// return at once, so a failure is told once and not again for each record.
void Hub::spool(const std::string& node, std::string_view payload) {
    // Under mutex_.
    if (spoolBroken_) return;
    if (spoolFd_ < 0) {
        spoolPath_ =
            options_.spoolFolder + "/" + SpoolPrefix + std::to_string(spoolSeq_++) + SpoolSuffix;
        spoolFd_ = ::open(spoolPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (spoolFd_ < 0) {
            spoolBroken_ = true;
            say(spoolPath_ + ": " + std::strerror(errno) +
                "; records wait in memory only until they are written");
            return;
        }
    }
    // The line is built whole and handed over in one write; a count short of its length is taken
    // as a failure just like -1.
    std::string line = node + "\t" + std::string(payload) + "\n";
    if (::write(spoolFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        spoolBroken_ = true;
        say(spoolPath_ + ": " + std::strerror(errno) +
            "; records wait in memory only until they are written");
    }
}

void Hub::readSpool() {
    std::vector<std::pair<long, std::string>> files;
    if (DIR* d = ::opendir(options_.spoolFolder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(SpoolPrefix, 0) != 0 || name.size() <= std::strlen(SpoolSuffix) ||
                name.compare(name.size() - std::strlen(SpoolSuffix), std::string::npos,
                             SpoolSuffix) != 0)
                continue;
            const std::string number =
                name.substr(std::strlen(SpoolPrefix),
                            name.size() - std::strlen(SpoolPrefix) - std::strlen(SpoolSuffix));
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            files.emplace_back(std::stol(number), options_.spoolFolder + "/" + name);
        }
        ::closedir(d);
    }
    // The pairs sort by number first, so file 10 follows file 9, where sorting by name would put
    // it before, and the records are queued in the order of their files.
    std::sort(files.begin(), files.end());
    long rows = 0;
    for (const auto& [seq, path] : files) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;  // a line cut off by the kill
            const std::string node = line.substr(0, tab);
            std::string error;
            auto row = parseRecordJson(std::string_view(line).substr(tab + 1), error);
            // A line cut off after its tab still has a node, but its JSON does not parse, so it is
            // dropped here.
            if (!isNodeName(node) || !row) continue;
            queue_.push_back({node, *row});
            ++rows;
        }
        spoolFiles_.push_back(path);
        // Files 3 and 7 leave spoolSeq_ at 8 or more, so spool() starts a file of its own and does
        // not append to one listed in spoolFiles_.
        spoolSeq_ = std::max(spoolSeq_, seq + 1);
    }
    if (rows) say(std::to_string(rows) + " records of the spool are written again");
}

}  // namespace nimbrel
