// The settings file: the exact bytes SaveSettings writes, reading them back, the reading rules
// for hand-edited files, and a failed write that leaves the earlier file whole.
#include "program/settings_file.h"

#include "support/file_size_limit.h"
#include "support/read_only_folder.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "program/timing_list.h"
#include "support/settings_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <unistd.h>

namespace nimbrel {
namespace {

using test::crlf;
using test::fileBytes;
using test::writeBytes;

class SettingsFile : public test::ProgramInFolder {
  protected:
    SettingsFile() { p.timings.List1 = defaultTimingList(); }

    // Reads `bytes` as start-up does into a fresh program; rethrows a read failure.
    void read(const std::string& bytes, Program& into) {
        // The bytes go through the real settings file in the test's folder, so a call replaces
        // what an earlier SaveSettings left there.
        writeBytes(SettingsFileName, bytes);
        TextInput in(into.openFiles, SettingsFileName);
        readSettings(into, in);
    }
    // Reads over the state p already has; nothing is reset between the rounds of a loop.
    void read(const std::string& bytes) { read(bytes, p); }

    // The first-start file with some of its lines (numbered from 1) replaced.
    static std::string withLines(std::initializer_list<std::pair<int, std::string>> changes) {
        std::string all = test::firstStartSettings();
        for (const auto& [n, text] : changes) {
            size_t start = 0;
            // Each pass moves past one line end, so n = 3 takes two passes and n = 1 none; start
            // is then the first byte of line n.
            for (int i = 1; i < n; ++i)
                start = all.find("\r\n", start) + 2;
            all.replace(start, all.find("\r\n", start) - start, text);
        }
        return all;
    }
    static std::string withLine(int n, const std::string& text) { return withLines({{n, text}}); }

    // Line `n` (from 1) of a text with CR LF line ends.
    static std::string lineOf(const std::string& text, int n) {
        size_t start = 0;
        for (int i = 1; i < n; ++i)
            start = text.find("\r\n", start) + 2;
        // For a last line without CR LF the search gives npos, and substr then returns everything
        // up to the end of the text.
        return text.substr(start, text.find("\r\n", start) - start);
    }
};

TEST_F(SettingsFile, FirstStartStateIsWrittenByteForByte) {
    ASSERT_TRUE(SaveSettings(p));
    EXPECT_EQ(fileBytes(SettingsFileName), test::firstStartSettings());
    EXPECT_TRUE(dialogs.shown.empty());
    // Back at 0 after the save; while it is not 0, a click in the list does nothing.
    EXPECT_EQ(p.timings.SavingSettings, 0);
    // Nothing was selected, so nothing is selected afterwards.
    EXPECT_EQ(p.timings.selected, -1);
}

TEST_F(SettingsFile, NonDefaultStateSurvivesARoundTrip) {
    Calibration& c = p.calibration;
    for (size_t i = 0; i < 6; ++i) {
        // Each slot gets a text of its own, so a field written to or read from the wrong place
        // can't pass unnoticed.
        c.Max[i] = "M" + std::to_string(i);
        c.Min[i] = "m" + std::to_string(i);
    }
    for (size_t i = 0; i < 8; ++i) {
        c.Comp[i] = "-" + std::to_string(i * 3);
        c.TempComp[i] = std::to_string(i) + ".5";
    }
    c.Rainbow = "88";
    c.TempRef = "19.5C";
    p.link.PortBase = Com1Base;
    BrowserState& b = p.browser;
    b.CurrentDirPath = "/data/weather";
    b.ComboText = "/data";
    // The file has room for two history slots. The third entry is there to show that it is
    // dropped: it reads back as an empty path.
    b.HistoryPath = {"/DATA/NIMBRELLP A.TXT", "/LOGS/NIMBRELEP B.TXT", "never stored"};
    b.HistoryName = {"NimbrelLP a.txt", "NimbrelEP b.txt", "never stored"};
    b.HistoryIndex = 0;
    applyRate(p, "10 secs");
    p.timings.List1.push_back("");
    p.timings.List1.push_back("15 secs");
    // TimingCount is the index of the last entry, not the number of entries: the 15 entries here
    // give 14, and an empty list gives -1.
    p.timings.TimingCount = static_cast<int>(p.timings.List1.size()) - 1;
    p.timings.selected = 6;
    ASSERT_TRUE(SaveSettings(p));
    EXPECT_EQ(p.timings.selected, 6);

    const std::string bytes = fileBytes(SettingsFileName);
    EXPECT_NE(bytes.find("\r\n&h3F8\r\n"), std::string::npos);
    // The index is written with a blank on either side and the rate without its "Rate " prefix;
    // the apostrophe line opens the list part.
    EXPECT_NE(bytes.find("\r\n 0 \r\n10 secs\r\n'\r\n"), std::string::npos);

    // A fresh program, so that a value the reader fails to set shows its default instead of the
    // one just saved from p.
    Program q(Platform{port, clock, dialogs, editor, {}});
    read(bytes, q);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(q.calibration.Max[i], c.Max[i]);
        EXPECT_EQ(q.calibration.Min[i], c.Min[i]);
    }
    EXPECT_EQ(q.calibration.Comp, c.Comp);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(q.calibration.TempComp[i], c.TempComp[i]);
    EXPECT_EQ(q.calibration.TempComp[6], "0");  // the file has no place for TempComp(6), (7)
    EXPECT_EQ(q.calibration.Rainbow, "88");
    EXPECT_EQ(q.calibration.TempRef, "19.5C");
    EXPECT_EQ(q.link.PortBase, Com1Base);
    EXPECT_EQ(q.browser.CurrentDirPath, "/data/weather");
    EXPECT_EQ(q.browser.ComboText, "/data");
    // Comes from ComboText; CurrentDirPath is a different folder here, so the two can't be
    // confused.
    EXPECT_EQ(q.browser.StartFolder, "/data");
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(q.browser.HistoryPath[s], b.HistoryPath[s]);
        EXPECT_EQ(q.browser.HistoryName[s], b.HistoryName[s]);
    }
    EXPECT_EQ(q.browser.HistoryPath[2], "");
    EXPECT_EQ(q.browser.HistoryIndex, 0);
    EXPECT_EQ(q.recorder.state().DiskRate, 10);
    EXPECT_EQ(q.timings.SampleText, "Rate 10 secs");
    EXPECT_EQ(q.timings.GraphSampleText, "Disk sample rate = 10 secs");
    EXPECT_EQ(q.timings.List1, p.timings.List1);
    EXPECT_EQ(q.timings.TimingCount, 14);
    // Written again from the state read, the file is the same to the byte.
    ASSERT_TRUE(SaveSettings(q));
    EXPECT_EQ(fileBytes(SettingsFileName), bytes);
}

TEST_F(SettingsFile, RateCaptionLosesItsRatePrefixInAnyCase) {
    struct Case {
        const char* caption;
        // The prefix is the four letters and the blank after them. "Rates" has no blank there and
        // "Rat" is too short, so both are written unchanged.
        const char* line18;
    } cases[] = {{"Rate = 0 secs (free run)", "= 0 secs (free run)"},
                 {"RATE 5  mins", "5  mins"},
                 {"rAtE 30 secs", "30 secs"},
                 {"Rates", "Rates"},
                 {"Rat", "Rat"}};
    for (const Case& c : cases) {
        p.timings.SampleText = c.caption;
        EXPECT_EQ(lineOf(settingsFileText(p), 18), c.line18) << c.caption;
    }
}

TEST_F(SettingsFile, LineTenGivesThePortInEitherForm) {
    struct Case {
        const char* line;
        int base;
    } cases[] = {{"&h3F8", 1016}, {"&h2F8", 760}, {"&H3f8", 1016}, {"1016", 1016},
                 {" 760 ", 760},  {"760.5", 760}, {"761.5", 762},  {"COM1", 0}};
    for (const Case& c : cases) {
        read(withLine(10, c.line));
        EXPECT_EQ(p.link.PortBase, c.base) << c.line;
    }
}

TEST_F(SettingsFile, AnyPortTheFileGaveIsWrittenInAFormThatReadsBackAsItself) {
    // The port is written as the 32-bit hexadecimal form: a negative one in two's complement.
    struct Case {
        const char* line;
        int base;
        // For -538 the form is 2^32 - 538 = 4294966758, which is FFFFFDE6h. The reader must take
        // the top bit as the sign, or the port would not come back as -538.
        const char* written;
    } cases[] = {{"-538", -538, "&hFFFFFDE6"},
                 {"&h7FFFFFFF", 2147483647, "&h7FFFFFFF"},
                 {"-2147483648", -2147483648, "&h80000000"},
                 {"0", 0, "&h0"}};
    for (const Case& c : cases) {
        read(withLine(10, c.line));
        ASSERT_EQ(p.link.PortBase, c.base) << c.line;
        const std::string text = settingsFileText(p);
        EXPECT_EQ(lineOf(text, 10), c.written) << c.line;
        Program again(Platform{port, clock, dialogs, editor, {}});
        read(text, again);
        EXPECT_EQ(again.link.PortBase, c.base) << c.line;
    }
    EXPECT_THROW(read(withLine(10, "&h100000000")), Failure);  // beyond 32 bits: overflow
}

TEST_F(SettingsFile, AFolderWithALineBreakNeverShiftsTheLinesAfterIt) {
    // A CR inside the folder line stays in it: the rate and the history slot read as written.
    read(withLines({{11, "/data/my\rlogs"}, {17, " 2 "}, {18, "5  secs"}}));
    EXPECT_EQ(p.browser.CurrentDirPath, "/data/my\rlogs");
    EXPECT_EQ(p.browser.HistoryIndex, 2);
    EXPECT_EQ(p.recorder.state().DiskRate, 5);
    // A path with a line break is not written: its line stays empty and the rest in place.
    p.browser.CurrentDirPath = "/data/my\nlogs";
    p.browser.ComboText = "/data/my\rlogs";
    p.browser.HistoryPath[0] = "/data/my\nlogs/NimbrelLP 05Jul03.txt";
    p.browser.HistoryName[1] = "odd\nname.txt";
    const std::string text = settingsFileText(p);
    // These are the lines of the four values set above. They must be written as empty lines, not
    // left out, because the reader finds values by line number alone.
    for (int n : {11, 12, 13, 16})
        EXPECT_EQ(lineOf(text, n), "") << n;
    EXPECT_EQ(lineOf(text, 17), " 2 ");
    EXPECT_EQ(lineOf(text, 18), "5  secs");
    Program again(Platform{port, clock, dialogs, editor, {}});
    read(text, again);
    EXPECT_EQ(again.recorder.state().DiskRate, 5);
    EXPECT_EQ(again.browser.HistoryIndex, 2);
}

TEST_F(SettingsFile, RateLineCountsSecondsOnlyWhenItEndsInSecs) {
    struct Case {
        const char* line;
        double rate;
    } cases[] = {{"5  secs", 5},
                 {"1  min", 60},
                 {"5  mins", 300},
                 {"5  SECS", 300},
                 {"0  secs (free run)", 0},
                 {"= 0 secs (free run)", 0},
                 {"2", 120},
                 {"", 0},
                 {"10 secs ", 600}};
    for (const Case& c : cases) {
        read(withLine(18, c.line));
        EXPECT_EQ(p.recorder.state().DiskRate, c.rate) << c.line;
        EXPECT_EQ(p.timings.SampleText, std::string("Rate ") + c.line);
        EXPECT_EQ(p.timings.GraphSampleText, std::string("Disk sample rate = ") + c.line);
    }
}

// The fields of a line are split into slots that are not cleared between lines, so a short line
// takes its missing fields from the line before. Line n fills calibration slot n - 1.
TEST_F(SettingsFile, ShortCalibrationLineKeepsThePreviousLinesLaterFields) {
    read(withLines({{2, "2000\t0024\t5\t44\t95"}, {3, "0FED\t03D2\t7"}}));
    EXPECT_EQ(p.calibration.Max[2], "0FED");
    EXPECT_EQ(p.calibration.Min[2], "03D2");
    EXPECT_EQ(p.calibration.Comp[2], "7");
    EXPECT_EQ(p.calibration.TempComp[2], "44");  // line 2's fourth field

    read(withLines({{2, "2000\t0024\t5\t44\t95"}, {3, "A\tB"}}));
    EXPECT_EQ(p.calibration.Max[2], "A");
    EXPECT_EQ(p.calibration.Min[2], "B");
    EXPECT_EQ(p.calibration.Comp[2], "5");
    EXPECT_EQ(p.calibration.TempComp[2], "44");

    // An empty line is one empty field: only the first slot changes.
    read(withLine(4, ""));
    EXPECT_EQ(p.calibration.Max[3], "");
    EXPECT_EQ(p.calibration.Min[3], "03D2");
}

TEST_F(SettingsFile, RainbowComesFromLineSixOnly) {
    read(withLine(1, "1533\t1209\t0\t0\t11"));
    EXPECT_EQ(p.calibration.Rainbow, "95");
    read(withLine(6, "8\t7\t-538\t0\t77"));
    EXPECT_EQ(p.calibration.Rainbow, "77");
    // A line 6 of four fields leaves the fifth slot as line 5 filled it.
    read(withLines({{5, "1\t20\t0\t0\t66"}, {6, "8\t7\t-538\t0"}}));
    EXPECT_EQ(p.calibration.Rainbow, "66");
}

TEST_F(SettingsFile, MoreThanFiveFieldsIsAReadFailure) {
    // The first line has five values, but its trailing tab opens a sixth, empty field, and that is
    // already one too many.
    for (const char* line : {"1533\t1209\t0\t0\t95\t", "1\t2\t3\t4\t5\t6"}) {
        try {
            read(withLine(4, line));
            ADD_FAILURE() << "no failure for " << line;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrIndexOutOfRange) << line;
        }
    }
}

TEST_F(SettingsFile, FileThatEndsBeforeLineEighteenIsInputPastEnd) {
    const std::string whole = test::firstStartSettings();
    size_t cut = 0;
    for (int line = 0; line < 10; ++line)
        cut = whole.find("\r\n", cut) + 2;
    for (const std::string& bytes : {whole.substr(0, cut), std::string()}) {
        try {
            read(bytes);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrPastEndOfFile);
        }
    }
    // Line 18 without a list part is complete: the list is empty.
    size_t end18 = whole.find("'");
    read(whole.substr(0, end18));
    EXPECT_TRUE(p.timings.List1.empty());
    EXPECT_EQ(p.timings.TimingCount, -1);
}

TEST_F(SettingsFile, HistoryIndexIsTakenAsWrittenAndTheRestIsStillRead) {
    struct Case {
        const char* line;
        // An index outside the two stored slots, such as 3 or -1, is kept as it is, so code that
        // uses HistoryIndex after a read can't assume that it names a slot.
        int index;
    } cases[] = {{" 2 ", 2}, {" 3 ", 3}, {"-1", -1}, {" 0 ", 0}};
    for (const Case& c : cases) {
        read(withLines({{17, c.line}, {18, "10 secs"}}));
        EXPECT_EQ(p.browser.HistoryIndex, c.index) << c.line;
        EXPECT_EQ(p.recorder.state().DiskRate, 10) << c.line;
        EXPECT_EQ(p.timings.List1, defaultTimingList()) << c.line;
    }
    // Beyond a whole number it is an overflow.
    p.browser.HistoryIndex = 1;
    try {
        read(withLine(17, "99999999999999"));
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrOverflow);
    }
    EXPECT_EQ(p.browser.HistoryIndex, 1);
}

TEST_F(SettingsFile, ListPartSkipsCommentsAnywhereAndKeepsEmptyEntries) {
    // The added part gives two entries: the apostrophe line is skipped even after list entries,
    // the empty line counts as an entry, and "15 secs" follows it.
    std::string file = test::firstStartSettings() + "'note\r\n\r\n15 secs\r\n";
    read(file);
    std::vector<std::string> expected = defaultTimingList();
    expected.push_back("");
    expected.push_back("15 secs");
    EXPECT_EQ(p.timings.List1, expected);
    EXPECT_EQ(p.timings.TimingCount, 14);
    EXPECT_EQ(p.timings.selected, -1);
}

TEST_F(SettingsFile, LineFeedOnlyFilesReadAsCrLfFiles) {
    std::string crlfFile = withLine(11, "/data") + "15 secs\r\n";
    std::string lfFile;
    for (char ch : crlfFile)
        if (ch != '\r') lfFile += ch;
    read(lfFile);
    Program q(Platform{port, clock, dialogs, editor, {}});
    read(crlfFile, q);
    EXPECT_EQ(p.calibration.Max, q.calibration.Max);
    EXPECT_EQ(p.browser.CurrentDirPath, "/data");
    EXPECT_EQ(p.timings.List1, q.timings.List1);
    EXPECT_EQ(p.recorder.state().DiskRate, q.recorder.state().DiskRate);
    EXPECT_EQ(p.timings.SampleText, "Rate = 0 secs (free run)");
}

TEST_F(SettingsFile, WriteClosesEveryOpenFileAndWalksTheListWithoutApplyingRates) {
    writeBytes("other.txt", "x\r\n");
    // A dialogs double that looks at the program while the Retry/Cancel box is up.
    struct Watching : test::ScriptedDialogs {
        Program* p = nullptr;
        int savingDuringBox = -1;
        ListClick clickDuringBox = ListClick::Apply;
        Answer message(const std::string& text, Buttons b, Icon i, const std::string& t,
                       Answer d) override {
            savingDuringBox = p->timings.SavingSettings;
            // Row 6 would apply a rate if the click were taken. SavingSettings blocks it, and the
            // checks after the save confirm that DiskRate is still 0 and the caption unchanged.
            clickDuringBox = List1Click(*p, 6);
            // Destroys the size limit before Retry is returned, so the second attempt can write
            // the whole file.
            full->reset();
            return ScriptedDialogs::message(text, b, i, t, d);
        }
        std::optional<test::FileSizeLimit>* full = nullptr;
    } watching;
    Program q(Platform{port, clock, watching, editor, {}});
    q.timings.List1 = defaultTimingList();
    q.timings.selected = 2;
    watching.p = &q;
    // A full disk makes the first write fail; it has room again when the box is answered.
    std::optional<test::FileSizeLimit> full(std::in_place, 100);
    watching.full = &full;
    watching.answers = {Answer::Retry};
    // Open in the same program, so the save has to close it although it has nothing to do with the
    // settings.
    TextInput open(q.openFiles, "other.txt");

    ASSERT_TRUE(SaveSettings(q));
    EXPECT_FALSE(open.isOpen());
    EXPECT_EQ(watching.savingDuringBox, 1);
    EXPECT_EQ(watching.clickDuringBox, ListClick::Nothing);
    EXPECT_EQ(q.recorder.state().DiskRate, 0);
    EXPECT_EQ(q.timings.SampleText, "Rate = 0 secs (free run)");
    // The save walks through the list, so the selection has to be put back to the row it had
    // before.
    EXPECT_EQ(q.timings.selected, 2);
    EXPECT_EQ(q.timings.SavingSettings, 0);
    // Retry ran the write again, which then succeeded.
    EXPECT_EQ(fileBytes(SettingsFileName), settingsFileText(q));
}

TEST_F(SettingsFile, FailedWriteLeavesTheEarlierFileWholeAndOffersRetryOrCancel) {
    ASSERT_TRUE(SaveSettings(p));
    const std::string earlier = fileBytes(SettingsFileName);
    p.calibration.Max[0] = "9999";
    dialogs.answers = {Answer::Retry, Answer::Cancel};

    {
        // The limit holds only inside these braces; the files are compared and the folder is
        // listed after it has ended.
        test::FileSizeLimit full(100);
        EXPECT_FALSE(SaveSettings(p));
    }
    EXPECT_EQ(fileBytes(SettingsFileName), earlier);
    // Cancel in the second box ends the program, and it does so once although the write failed
    // twice.
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(dialogs.shown.size(), 2u);  // Retry ran the step again, and it failed again
    const std::string expected = "A seemingly non-recoverable error has occurred during\r\n"
                                 "the Save Settings routine, resulting in the PC issuing\r\n"
                                 "the error number stated below.\r\r\n"
                                 "Click Retry to try again or Cancel to abort the program.\r\r\n"
                                 "If the problem persists, make a note of the number and\r\n"
                                 "advise the Nimbrel project through its issue tracker.\r\r\n"
                                 " Error number 61\r\r\n"
                                 "NimbrelSettings.txt: Disk full";
    EXPECT_EQ(dialogs.shown[0].text, expected);
    EXPECT_EQ(dialogs.shown[0].buttons, Buttons::RetryCancel);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Critical);
    EXPECT_EQ(dialogs.beeps, 2);
    EXPECT_EQ(p.messages.MessageText, expected);
    EXPECT_EQ(p.timings.SavingSettings, 0);
    // No temporary file is left beside the settings file.
    int entries = 0;
    // A save that wrote to a second file first and then failed must have removed it, or the count
    // would be 2.
    for (auto& e : std::filesystem::directory_iterator(folder.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // the settings file alone
}

TEST_F(SettingsFile, ReadOnlyFolderKeepsTheEarlierFileAndTheBoxNamesIt) {
    ASSERT_TRUE(SaveSettings(p));
    const std::string earlier = fileBytes(SettingsFileName);
    dialogs.answers = {Answer::Cancel};
    p.calibration.Max[0] = "9999";
    {
        test::ReadOnlyFolder readOnly(folder.path());
        // Permission bits don't stop root, for example; the save could then succeed and the checks
        // below would say nothing about a read-only folder.
        ASSERT_TRUE(readOnly.holds());
        EXPECT_FALSE(SaveSettings(p));
    }
    EXPECT_EQ(fileBytes(SettingsFileName), earlier);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& text = dialogs.shown[0].text;
    EXPECT_NE(text.find(" Error number 70\r\r\nNimbrelSettings.txt: Permission denied"),
              std::string::npos)
        << text;
}

TEST_F(SettingsFile, ALinkedSettingsFileIsReplacedWhereItLivesAndTheLinkStays) {
    namespace fs = std::filesystem;
    // The file lives in a dotfiles folder, reached through a relative link and a second link.
    fs::create_directories("dotfiles/nimbrel");
    writeBytes("dotfiles/nimbrel/settings.txt", "old\r\n");
    fs::permissions("dotfiles/nimbrel/settings.txt",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A relative target is resolved from the folder of the link, not from the working folder:
    // dotfiles/current leads to dotfiles/nimbrel/settings.txt. The settings name thus reaches the
    // file in two steps, and the save has to follow both.
    fs::create_symlink("nimbrel/settings.txt", "dotfiles/current");
    fs::create_symlink("dotfiles/current", SettingsFileName);

    ASSERT_TRUE(SaveSettings(p));
    // Renaming a new file onto the settings name itself would replace the link with a plain file,
    // so the replacement has to happen at the end of the chain.
    EXPECT_TRUE(fs::is_symlink(SettingsFileName));
    EXPECT_EQ(fs::read_symlink(SettingsFileName), "dotfiles/current");
    EXPECT_TRUE(fs::is_symlink("dotfiles/current"));
    EXPECT_EQ(fileBytes("dotfiles/nimbrel/settings.txt"), settingsFileText(p));
    // A replacement file starts with permissions of its own, so the old file's owner read and
    // write and group read must be carried over to it.
    EXPECT_EQ(fs::status("dotfiles/nimbrel/settings.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left beside the link or beside the file.
    for (const char* dir : {".", "dotfiles", "dotfiles/nimbrel"})
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    // A link to a file not made yet makes it where the link points.
    fs::remove("dotfiles/nimbrel/settings.txt");
    ASSERT_TRUE(SaveSettings(p));
    EXPECT_EQ(fileBytes("dotfiles/nimbrel/settings.txt"), settingsFileText(p));
    EXPECT_TRUE(fs::is_symlink(SettingsFileName));
}

TEST_F(SettingsFile, ASettingsFileThatIsAFolderIsNamedAsOne) {
    std::filesystem::create_directory(SettingsFileName);
    dialogs.answers = {Answer::Cancel};
    EXPECT_FALSE(SaveSettings(p));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& text = dialogs.shown[0].text;
    EXPECT_NE(text.find(" Error number 75\r\r\nNimbrelSettings.txt is a folder, not a file"),
              std::string::npos)
        << text;
    EXPECT_TRUE(std::filesystem::is_directory(SettingsFileName));
}

// Any bytes at all: the reader either reads them or reports a Failure; it never crashes, hangs
// or throws anything else.
TEST_F(SettingsFile, RandomAndMangledFilesNeverBreakTheReader) {
    // The fixed seed gives the same 400 files in each run, so a failing round can be repeated.
    std::mt19937 rng(20030627);
    const std::string valid = test::firstStartSettings();
    // Made of characters that steer the reader: tabs split fields, CR and LF end lines, the
    // apostrophe marks comments, and the rest build hexadecimal, signed and decimal numbers and
    // rate endings in either case.
    const std::string alphabet = "\t\r\n'&hH0123456789.- secsSECSabcXYZ\x01\xff";
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        switch (round % 3) {
        case 0: {  // random bytes, drawn mostly from the characters the reader cares about
            size_t n = rng() % 2000;
            for (size_t i = 0; i < n; ++i)
                bytes += (rng() % 4) ? alphabet[rng() % alphabet.size()]
                                     : static_cast<char>(rng() & 0xff);
            break;
        }
        case 1:  // the valid file cut anywhere
            // The + 1 lets the cut fall at the very end too, so the uncut file is among the cases;
            // a cut at 0 gives an empty one.
            bytes = valid.substr(0, rng() % (valid.size() + 1));
            break;
        default:  // the valid file with bytes changed
            bytes = valid;
            // The limit is drawn again before each pass, so the file gets from 1 to 8 changes,
            // with small numbers more likely. A change may hit the same place twice or put back
            // the same character.
            for (int k = 0; k < 1 + static_cast<int>(rng() % 8); ++k)
                bytes[rng() % bytes.size()] = alphabet[rng() % alphabet.size()];
        }
        Program q(Platform{port, clock, dialogs, editor, {}});
        try {
            read(bytes, q);
            // However odd the list part is, a read that succeeds must leave TimingCount as the
            // index of the last entry, -1 for none.
            EXPECT_EQ(q.timings.TimingCount, static_cast<int>(q.timings.List1.size()) - 1);
        } catch (const Failure& f) {
            // The three permitted failures are a file that ends too early, a line with more than
            // five fields and a number that is too large. An exception of another type isn't
            // caught here and fails the test.
            EXPECT_TRUE(f.number() == ErrPastEndOfFile || f.number() == ErrIndexOutOfRange ||
                        f.number() == ErrOverflow)
                << f.number();
        }
        q.openFiles.closeAll();
    }
}

}  // namespace
}  // namespace nimbrel
