/*
 * Checks how a downloaded or saved P file becomes graph rows, first one line at a time through
 * storeSampleLine, then whole files through readGraphFile. The file tests write text lines into a
 * folder of the test's own, load them, and compare the returned end, stored count and failure with
 * what the load left in the table, the window texts and the horizontal step. A complete load
 * leaves GraphCount one above the samples and divides the width of 9850 by that count, while a
 * load cut at a limit divides by the samples stored. Several tests also check that no file stays
 * open, whatever way the load ended.
 */
#include "graph/graph_file.h"

#include "graph/graph_fixture.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace nimbrel {
namespace {

using test::GraphStateFixture;
using test::pFileLines;
using test::TempFolder;
using test::writeLines;

using Row = std::array<double, GraphColumns>;

// The first field, the sample count, is skipped, so 48 lands in column 0. Temperature and chill
// are stored doubled (12.5 gives 25, -3 gives -6) and a barometer above 950 loses 950 (1013 gives
// 63). The result is the number of tabs, 12 here, which is also the number of finished fields.
TEST(SampleLine, FieldsGoToTheirColumnsWithTheLoadAdjustments) {
    Row row{};
    const int tabs =
        storeSampleLine("7\t48\t20\t60\t5\t12.5\t1013\t9.6\t270\t6\t-3\t64\tafter", row);
    EXPECT_EQ(tabs, 12);
    const Row expected{48, 20, 60, 5, 25, 63, 9.6, 270, 6, -6, 64};
    EXPECT_EQ(row, expected) << "count and the text after the last tab not stored";
}

// The barometer is shifted when strictly above 950: 950 stays 950, but 950.5 becomes 0.5. The
// other cases fix the accepted number forms: spaces around the digits, a leading plus, no digit
// before the point, and an exponent.
TEST(SampleLine, BarometerAndDoublingRules) {
    struct Case {
        const char* field;
        int column;
        double stored;
    } cases[] = {
        {"1013", 5, 63}, {"950", 5, 950}, {"950.5", 5, 0.5}, {"12.5", 4, 25}, {"-4.25", 4, -8.5},
        {"-3", 9, -6},   {" 17 ", 0, 17}, {"+2", 1, 2},      {".5", 2, 0.5},  {"1E2", 3, 100},
    };
    for (const Case& c : cases) {
        Row row{};
        std::string line = "1\t";
        // Each value, the last included, gets its own tab, because a field without one is not
        // stored.
        for (int col = 0; col < GraphColumns; ++col)
            line += (col == c.column ? c.field : "0") + std::string("\t");
        storeSampleLine(line, row);
        EXPECT_DOUBLE_EQ(row[static_cast<size_t>(c.column)], c.stored) << c.field;
    }
}

// Adjustments belong to the fields read from the line, not to the finished row. Doubling the whole
// row afterwards would turn the kept 5 and 10 into 10 and 20.
TEST(SampleLine, AShortLineKeepsTheRestOfItsRowUntouched) {
    Row row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    storeSampleLine("1\t50\t60\t70", row);  // two fields end in tabs; "70" has none
    const Row expected{50, 60, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(row, expected) << "the kept temperature and chill are not doubled again";
}

// An empty field, trailing letters, a decimal comma, a lone sign and "inf" are type mismatches;
// 1e999 is well formed but too large for a double, so it reports overflow instead.
TEST(SampleLine, FieldsThatAreNotNumbersFail) {
    struct Case {
        const char* line;
        int number;
    } cases[] = {
        {"1\t\t", ErrTypeMismatch},    {"1\tabc\t", ErrTypeMismatch}, {"1\t12x\t", ErrTypeMismatch},
        {"1\t1,5\t", ErrTypeMismatch}, {"1\t-\t", ErrTypeMismatch},   {"1\tinf\t", ErrTypeMismatch},
        {"1\t1e999\t", ErrOverflow},
    };
    for (const Case& c : cases) {
        Row row{};
        try {
            storeSampleLine(c.line, row);
            // Without this, a line that is wrongly accepted would let the case pass unnoticed.
            ADD_FAILURE() << "no failure for " << c.line;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), c.number) << c.line;
        }
    }
    // The count field is skipped without being converted, so text there does no harm.
    Row row{};
    EXPECT_NO_THROW(storeSampleLine("count is not read\t1\t", row));
}

// A last character that is no digit counts as 0, and so does an empty text. The loading text shows
// one more than the number it is given: 4 reads as 5.
TEST(HeaderLine, LastCharacterAsANumber) {
    EXPECT_EQ(lastCharacterNumber("PIC Sample Rate = 5 minutes"), 0);
    EXPECT_EQ(lastCharacterNumber("Chips 3"), 3);
    EXPECT_EQ(lastCharacterNumber(""), 0);
    EXPECT_EQ(loadingRateText(4), "Sample Rate = 5");
}

class GraphFileTest : public ::testing::Test {
  protected:
    TempFolder folder;
    GraphStateFixture f;
    FileTable files;

    // Writes the lines under `name`, then loads that file in file mode. The name is passed on
    // separately from the path because the provisional sample text depends on it.
    GraphLoadResult load(const std::vector<std::string>& lines,
                         const std::string& name = "NimbrelLP 05JUL03 143059.txt") {
        const std::string path = folder.file(name);
        writeLines(path, lines);
        f.fileGraphMode = 1;
        return readGraphFile(f.state, files, path, name);
    }
};

// With no samples GraphCount is still 1, so the step is 9850 / 1 and nothing divides by zero. Row
// 1 is not cleared, which is why the fives set beforehand survive.
TEST_F(GraphFileTest, HeaderOnlyLoadsNoSamples) {
    f.setRow(1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    const GraphLoadResult r = load(pFileLines(0, "Rate 5  mins"));
    EXPECT_EQ(r.end, LoadEnd::Complete);
    EXPECT_EQ(f.table.GraphCount, 1);
    EXPECT_EQ(f.state.Text1, "Samples 1");
    EXPECT_EQ(f.state.GraphXStep, 9850);
    EXPECT_EQ(f.sampleText, "Rate 5  mins");
    EXPECT_EQ(f.table.GraphSamples[1][0], 5) << "row 1 as it stood";
    EXPECT_EQ(files.openCount(), 0u);
}

// Exactly 10000 samples still end as complete; one more line makes it a cut load. Both leave
// GraphCount at 10001, but the step is 9850 / 10001 for the first and 9850 / 10000 for the second.
TEST_F(GraphFileTest, CountsAndSpacingOfCompleteAndCutLoads) {
    struct Case {
        int lines;
        LoadEnd end;
        const char* text;
        int graphCount;
        double step;
    } cases[] = {
        {100, LoadEnd::Complete, "Samples 101", 101, 9850.0 / 101},
        {10000, LoadEnd::Complete, "Samples 10001", 10001, 9850.0 / 10001},
        {10001, LoadEnd::Limit, "PIC Samples 10000", 10001, 9850.0 / 10000},
        {10500, LoadEnd::Limit, "PIC Samples 10000", 10001, 9850.0 / 10000},
    };
    for (const Case& c : cases) {
        // The state is bound to f.table, so a new table's values are copied into it. Otherwise the
        // last row of a long case would still be there in the next one.
        GraphStateFixture fresh;
        f.table = fresh.table;
        const GraphLoadResult r = load(pFileLines(c.lines));
        EXPECT_EQ(r.end, c.end) << c.lines;
        EXPECT_EQ(f.state.Text1, c.text) << c.lines;
        EXPECT_EQ(f.table.GraphCount, c.graphCount) << c.lines;
        EXPECT_DOUBLE_EQ(f.state.GraphXStep, c.step) << c.lines;
        // The comparison counts as 1 or 0, so row 10000 must hold 25 (12.5 doubled) when the file
        // reaches it and 0 when it does not.
        EXPECT_EQ(f.table.GraphSamples[10000][4], 25 * (c.lines >= 10000)) << c.lines;
        EXPECT_EQ(files.openCount(), 0u);
    }
}

// The first sample goes to row 1, so a load never writes row 0.
TEST_F(GraphFileTest, RowsTakeTheAdjustedFieldsAndRowZeroIsUntouched) {
    f.setRow(0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    load(pFileLines(2));
    const Row expected{48, 20, 60, 5, 25, 63, 9.6, 270, 6, -6, 0};
    EXPECT_EQ(f.table.GraphSamples[1], expected);
    EXPECT_EQ(f.table.GraphSamples[2], expected);
    EXPECT_EQ(f.table.GraphSamples[0][0], 1);
}

TEST_F(GraphFileTest, BlankLinesAreNoSamples) {
    // Ten data lines with blank lines among them and after them: ten samples, and the rows
    // after them keep what an earlier file or live data left there.
    struct Case {
        int samples;
        std::vector<size_t> blankAfter;  // data lines after which a blank line stands
        LoadEnd end;
        const char* text;
    } cases[] = {
        {10, {4, 10}, LoadEnd::Complete, "Samples 11"},
        {10, {0, 10, 10, 10}, LoadEnd::Complete, "Samples 11"},
        {10000, {9999, 10000}, LoadEnd::Complete, "Samples 10001"},
    };
    for (const Case& c : cases) {
        GraphStateFixture fresh;
        f.table = fresh.table;
        // The 99s mark rows the load did not write, so a blank line stored as a sample would show.
        for (int r = 1; r <= 10000; ++r)
            f.setRow(r, {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99});
        std::vector<std::string> lines = pFileLines(c.samples);
        // Inserting from the last position to the first keeps the earlier positions valid. The 4
        // skips the header lines: {4, 10} inserts at index 14, then at 8.
        for (auto at = c.blankAfter.rbegin(); at != c.blankAfter.rend(); ++at)
            lines.insert(lines.begin() + 4 + static_cast<long>(*at), "");
        const GraphLoadResult r = load(lines);
        EXPECT_EQ(r.end, c.end) << c.text;
        EXPECT_EQ(r.stored, c.samples);
        EXPECT_EQ(f.state.Text1, c.text);
        EXPECT_EQ(f.table.GraphCount, c.samples + 1);
        EXPECT_DOUBLE_EQ(f.state.GraphXStep, 9850.0 / (c.samples + 1));
        EXPECT_EQ(f.table.GraphSamples[static_cast<size_t>(c.samples)][0], 48);
        // The marks stop at row 10000, so a full file has no marked row after it to compare.
        if (c.samples < 10000) {
            EXPECT_EQ(f.table.GraphSamples[static_cast<size_t>(c.samples + 1)][0], 99);
        }
    }
}

TEST_F(GraphFileTest, ALineWithMoreThanTwelveTabsStopsTheLoad) {
    std::vector<std::string> lines = pFileLines(3);
    // A data line already has twelve tabs, so this makes thirteen.
    lines[6] += "extra\t";  // the third data line
    // This line would fit; a stored count of 2 shows that the load stops at the bad line instead
    // of skipping it.
    lines.push_back("9\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t");
    const GraphLoadResult r = load(lines);
    EXPECT_EQ(r.end, LoadEnd::Limit);
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(f.state.Text1, "PIC Samples 2");
    EXPECT_DOUBLE_EQ(f.state.GraphXStep, 9850.0 / 2);
    EXPECT_EQ(f.table.GraphSamples[3][0], 0) << "nothing stored from the line that did not fit";
}

// A cut load divides 9850 by the samples stored, which is 0 here. The load reports that as a
// failure and leaves the step at the 7 set before.
TEST_F(GraphFileTest, AFirstLineThatDoesNotFitFailsInsteadOfDividingByZero) {
    std::vector<std::string> lines = pFileLines(1);
    lines[4] += "\t";
    f.state.GraphXStep = 7;
    const GraphLoadResult r = load(lines);
    EXPECT_EQ(r.end, LoadEnd::Failed);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->number(), ErrDivisionByZero);
    EXPECT_EQ(f.state.GraphXStep, 7);
    EXPECT_EQ(files.openCount(), 0u);
}

TEST_F(GraphFileTest, FailuresOfOpeningReadingAndConverting) {
    struct Case {
        std::vector<std::string> lines;  // empty: no file at all
        // False leaves the file unmade, so opening it fails. True with no lines makes an empty
        // file, whose first read runs past the end.
        bool write;
        int number;
        int stored;
    } cases[] = {
        {{}, false, ErrFileNotFound, 0},
        {{}, true, ErrPastEndOfFile, 0},
        {{"line 1", "line 2", ""}, true, ErrPastEndOfFile, 0},
        {[] {
             auto l = pFileLines(3);
             l[6] = "3\t48\t\t60\t";  // an empty field in the third sample
             return l;
         }(),
         true, ErrTypeMismatch, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "NimbrelLP case" + std::to_string(++n) + ".txt";
        const std::string path = folder.file(name);
        if (c.write) writeLines(path, c.lines);
        // Called directly because load() would write a file in every case.
        const GraphLoadResult r = readGraphFile(f.state, files, path, name);
        EXPECT_EQ(r.end, LoadEnd::Failed) << n;
        ASSERT_TRUE(r.failure) << n;
        EXPECT_EQ(r.failure->number(), c.number) << n;
        EXPECT_EQ(r.stored, c.stored) << n;
        EXPECT_EQ(files.openCount(), 0u) << n;
    }
}

TEST_F(GraphFileTest, ProvisionalSampleTextFromTheNameAndTheChipCount) {
    struct Case {
        const char* name;
        const char* line1;
        const char* text;
    } cases[] = {
        {"NimbrelLP 05JUL03 143059.txt", "Downloaded 9", "PIC Samples - not yet known"},
        {"NimbrelEP 05JUL03 143059.txt", "Downloaded 9", "PIC Samples - not yet known"},
        {"NimbrelP revised.txt", "Downloaded 9", "Samples 14745"},
        {"nimbrelp revised.txt", "Live data", "Samples 1638"},  // no digit: one chip
        {"Nimbrel.txt", "Downloaded 9", "PIC Samples - not yet known"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = pFileLines(1);
        lines[0] = c.line1;
        const std::string path = folder.file(c.name);
        writeLines(path, lines);
        std::string seen;
        // The callback runs during the load, the one moment when the provisional text can be seen
        // before the final count replaces it.
        readGraphFile(f.state, files, path, c.name, [&] { seen = f.state.Text1; });
        EXPECT_EQ(seen, c.text) << c.name;
        EXPECT_EQ(f.state.Text1, "Samples 2") << "replaced at the end";
    }
}

// The last character of the rate line sets the rate: the "s" of "minutes" gives 0, the 4 gives 4.
TEST_F(GraphFileTest, UnitSampleRateFromTheRateLine) {
    load(pFileLines(1, "PIC Sample Rate = 5 minutes"));
    EXPECT_EQ(f.unitSampleRate, 0);
    load(pFileLines(1, "Rate code 4"));
    EXPECT_EQ(f.unitSampleRate, 4);
    EXPECT_EQ(f.sampleText, "Rate code 4");
}

TEST_F(GraphFileTest, AnUpperCasePathOpensTheFileOfAnyCase) {
    const std::string name = "NimbrelLP 05JUL03 143059.txt";
    writeLines(folder.file(name), pFileLines(3));
    std::string upper = folder.file(name);
    // Start of the file name within the path. The folders before it keep their case, so the test
    // concerns the name alone.
    const size_t base = upper.size() - name.size();
    std::transform(upper.begin() + static_cast<long>(base), upper.end(),
                   upper.begin() + static_cast<long>(base),
                   [](char ch) { return static_cast<char>(std::toupper(ch)); });
    const GraphLoadResult r = readGraphFile(f.state, files, upper, name);
    EXPECT_EQ(r.end, LoadEnd::Complete);
    EXPECT_EQ(f.state.Text1, "Samples 4");
}

}  // namespace
}  // namespace nimbrel
