/*
 * Turns a tab-separated data file into rows of the graph table and sets the sample text and x step
 * used for drawing. readGraphFile drives the work: it finds the file through openablePath, takes
 * four header lines, then hands the non-blank lines to storeSampleLine, which parses fields with
 * fieldValue and adjusts some of them. GraphCount is the next row to fill, starting at 1, so
 * GraphCount - 1 rows are stored. Parsing problems are thrown as Failure and reach the caller
 * inside the result.
 */
#include "graph/graph_file.h"

#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace nimbrel {

namespace {

constexpr const char* PicFilePrefix = "NIMBRELP";

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds only a to z, so accented letters in a file name must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A field's text as a number: blanks around it, an optional sign, digits with an optional
// decimal point and an optional exponent. Anything else is a type mismatch.
double fieldValue(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    std::string_view t = text.substr(b, e - b);
    bool negative = false;
    // std::from_chars accepts a minus but no plus, so the sign is taken off here and put back at
    // the end. A second sign, as in "+-5", then fails the digit test.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    size_t i = 0, digits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++digits;
    }
    // "5." and ".5" pass, while "", "." and "inf" stop here, so from_chars is not reached with its
    // special words.
    if (digits == 0) throw Failure(ErrTypeMismatch);
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < t.size() && isDigit(t[j]))
            ++j, ++expDigits;
        if (expDigits == 0) throw Failure(ErrTypeMismatch);
        i = j;
    }
    if (i != t.size()) throw Failure(ErrTypeMismatch);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small to tell from 0 reads 0; too large is an overflow.
        const size_t ePos = t.find_first_of("eE");
        // from_chars reports both directions with the same error, so the exponent's sign tells
        // them apart: 1e-400 reads 0, 1e400 is an overflow.
        if (ePos != std::string_view::npos && t.substr(ePos + 1).starts_with('-')) return 0;
        throw Failure(ErrOverflow);
    }
    if (ec != std::errc() || end != t.data() + t.size()) throw Failure(ErrTypeMismatch);
    return negative ? -value : value;
}

// gaugeUnits halves the doubled columns again when it plots file rows. In column 5 a 1013 is
// stored as 63, while 930 is kept and left to adjustChannel.
void adjustAtLoad(int column, double& v) {
    if (column == 4 || column == 9) v *= 2;  // Temp and Chill
    if (column == 5 && v > 950) v -= 950;    // mB
}

}  // namespace

std::string loadingRateText(int unitSampleRate) {
    // The stored rate counts from 0, so 4 is shown as 5.
    return "Sample Rate = " + std::to_string(unitSampleRate + 1);
}

int lastCharacterNumber(std::string_view line) {
    if (line.empty() || !isDigit(line.back())) return 0;
    return line.back() - '0';
}

int storeSampleLine(std::string_view line, std::array<double, GraphColumns>& row) {
    int tabs = 0;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\t') continue;
        ++tabs;
        const int column = tabs - 2;  // the field ended by tab n goes to column n - 2
        // For a line "7", tab, "55", tab, "40", tab, the first tab gives column -1 and drops the
        // 7, then row[0] becomes 55 and row[1] becomes 40.
        if (column >= 0 && column < GraphColumns) {
            // A bad field throws out of the loop; columns already written in this row keep their
            // new values.
            double v = fieldValue(line.substr(start, i - start));
            adjustAtLoad(column, v);
            row[static_cast<size_t>(column)] = v;
        }
        start = i + 1;
    }
    return tabs;
}

GraphLoadResult readGraphFile(GraphWindowState& s, FileTable& files, const std::string& path,
                              const std::string& name, const std::function<void()>& headerRead) {
    GraphLoadResult result;
    GraphTable& table = s.graph;
    try {
        TextInput in(files, openablePath(path));
        const std::string line1 = in.nextLine();
        // A first line ending in 0 or in no digit counts as 1, which keeps the estimate below
        // above zero.
        const int chips = std::max(1, lastCharacterNumber(line1));
        const std::string line2 = in.nextLine();
        s.UnitSampleRate = lastCharacterNumber(line2);
        s.SampleText = line2;
        // The third and fourth header lines are read only to move on to the samples.
        in.nextLine();
        in.nextLine();

        std::string prefix = name.substr(0, 8);
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), upper);
        // The estimate is a whole-number division: chips 1 gives 32768 / 20 = 1638, chips 2 gives
        // 3276.
        if (prefix != PicFilePrefix)
            s.Text1 = UnknownPicSamples;
        else
            s.Text1 = "Samples " + std::to_string(32768L * chips / 20);
        // Calling an empty std::function would throw, and the default argument is an empty one.
        if (headerRead) headerRead();

        table.GraphCount = 1;
        std::string_view line;
        while (in.readLine(line)) {
            if (line.empty()) continue;  // a blank line is no sample
            // Tested before storing, so exactly 10000 samples still end as Complete; only another
            // non-blank line arrives here with GraphCount at 10001, one past the last row.
            if (table.GraphCount == MaxFileSamples + 1 ||
                std::count(line.begin(), line.end(), '\t') > MaxSampleTabs) {
                in.close();
                const int n = table.GraphCount - 1;
                result.stored = n;
                s.Text1 = "PIC Samples " + std::to_string(n);
                // n is 0 only when the very first sample line has too many tabs. Returning here
                // keeps the step below from dividing by zero.
                if (n == 0) {
                    result.end = LoadEnd::Failed;
                    result.failure = Failure(
                        ErrDivisionByZero,
                        "The first sample line has more than eleven values; nothing to draw");
                    return result;
                }
                s.GraphXStep = GraphPlotWidth / static_cast<double>(n);
                result.end = LoadEnd::Limit;
                return result;
            }
            storeSampleLine(line, table.GraphSamples[static_cast<size_t>(table.GraphCount)]);
            ++table.GraphCount;
        }
        in.close();
        result.stored = table.GraphCount - 1;
        s.Text1 = "Samples " + std::to_string(table.GraphCount);
        // GraphCount is at least 1 here, so a file without samples gets a step of the whole plot
        // width.
        s.GraphXStep = GraphPlotWidth / static_cast<double>(table.GraphCount);
        result.end = LoadEnd::Complete;
    } catch (const Failure& f) {
        // Rows stored before the failing line stay in the table, and header values already set in
        // the state are not rolled back.
        result.end = LoadEnd::Failed;
        result.failure = f;
        result.stored = std::max(0, table.GraphCount - 1);
    }
    return result;
}

std::string openablePath(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code overloads report an unreadable directory without throwing; the search then
    // just finds no match.
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec)) return path;
    const fs::path p(path);
    // Empty for a relative path, which is why the directory scan below falls back to ".".
    fs::path found = p.root_path();
    for (const fs::path& part : p.relative_path()) {
        const fs::path exact = found / part;
        // An exact name wins over one that differs in case, and spares the directory scan.
        if (fs::exists(exact, ec)) {
            found = exact;
            continue;
        }
        const fs::path dir = found.empty() ? fs::path(".") : found;
        bool matched = false;
        // Directory order is unspecified, so of two entries differing only in case either may be
        // taken; the walk does not come back to try the other.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path().filename();
            if (equalsIgnoringCase(entry.string(), part.string())) {
                found = found / entry;
                matched = true;
                break;
            }
        }
        // One unmatched component gives back the caller's own path, not the part resolved so far.
        if (!matched) return path;
    }
    return found.string();
}

}  // namespace nimbrel
