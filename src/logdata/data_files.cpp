#include "logdata/data_files.h"

#include "platform/failure.h"

#include <cstdio>
#include <sys/stat.h>

namespace nimbrel {

const std::array<std::string, 13>& standardMonthNames() {
    static const std::array<std::string, 13> names{"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names;
}

namespace {
void appendTwoDigits(std::string& out, int v) {
    v %= 100;
    if (v < 0) v += 100;
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}
}  // namespace

std::string fileStampOf(const LocalTime& t, const std::array<std::string, 13>& monthNames) {
    std::string s;
    s.reserve(16);
    appendTwoDigits(s, t.year);
    int m = t.month >= 1 && t.month <= 12 ? t.month : 1;
    const std::string& name = monthNames[m].empty() ? standardMonthNames()[m] : monthNames[m];
    s += name;
    appendTwoDigits(s, t.day);
    s.push_back(' ');
    appendTwoDigits(s, t.hour);
    s.push_back('-');
    appendTwoDigits(s, t.minute);
    s.push_back('-');
    appendTwoDigits(s, t.second);
    return s;
}

std::string MakeFileStamp(const Clock& clock, const std::array<std::string, 13>& monthNames) {
    return fileStampOf(clock.now(), monthNames);
}

std::string FreshFileStamp(const Clock& clock, const std::array<std::string, 13>& monthNames,
                           const std::function<bool(const std::string& stamp)>& taken) {
    std::string stamp = MakeFileStamp(clock, monthNames);
    // Steps of a tenth of a second: the next stamp comes within ten of them.
    for (int step = 0; taken(stamp); ++step) {
        if (step >= 600) throw Failure(ErrFileExists).onFile(stamp);
        clock.pause(0.1);
        stamp = MakeFileStamp(clock, monthNames);
    }
    return stamp;
}

bool plainFileAt(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string liveDFileName(const std::string& stamp) {
    return "NimbrelLD " + stamp + ".txt";
}
std::string livePFileName(const std::string& stamp) {
    return "NimbrelLP " + stamp + ".txt";
}
std::string downloadDFileName(const std::string& stamp) {
    return "NimbrelED " + stamp + ".txt";
}
std::string downloadPFileName(const std::string& stamp) {
    return "NimbrelEP " + stamp + ".txt";
}

std::string revisedPFileName(std::string_view dName) {
    std::string name(dName.substr(0, 8));
    name += "P R";
    if (dName.size() > 9) name += dName.substr(9);
    return name;
}

std::string picSampleRateLine(int c9) {
    return PicSampleRatePrefix + std::to_string(c9 + 1) + (c9 == 0 ? " minute" : " minutes");
}

}  // namespace nimbrel
