// The directory window's file list without a window: the pattern, wildcard matching, the
// listing, clicked paths, the revised name and finding a file shown in upper case.
#include "browser/file_list.h"

#include "browser/browser_state.h"
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nimbrel {
namespace {

// The infix brings its own trailing blank, so "Nimbrel" + "LP " + "21" + "*.TXT" gives "NimbrelLP
// 21*.TXT". The prefix counts just while the filter is on; otherwise it is ignored even when it
// holds text.
TEST(FileListPattern, IsNimbrelInfixPrefixAndTail) {
    struct Case {
        const char* infix;
        bool filterOn;
        const char* prefix;
        const char* tail;
        const char* pattern;
    } cases[] = {{"LP ", false, "", "*.TXT", "NimbrelLP *.TXT"},
                 {"LP ", true, "21", "*.TXT", "NimbrelLP 21*.TXT"},
                 {"ED ", false, "21", "*.TXT", "NimbrelED *.TXT"},  // prefix off
                 {"LD ", true, "", "*.TXT", "NimbrelLD *.TXT"},     // ticked, empty prefix
                 {"EP ", true, "03Jul", "*", "NimbrelEP 03Jul*"}};
    for (const Case& c : cases) {
        BrowserState b;
        b.InfixFilter = c.infix;
        b.FilePattern = c.tail;
        EXPECT_EQ(fileListPattern(b, c.filterOn, c.prefix), c.pattern) << c.pattern;
    }
}

// The pattern has to cover the whole name, which is why "x.txt.bak" fails against "*.TXT". A star
// takes any run of characters, also an empty one, and a question mark takes exactly one: in "a?c*"
// against "abcdef" they take "def" and "b", while "a?c" finds nothing to put between the letters
// of "ac".
TEST(WildcardMatch, IgnoresLetterCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {{"NimbrelLP *.TXT", "NimbrelLP 03Jul05 14-30-59.txt", true},
                 {"NimbrelLP *.TXT", "nimbrellp x.TXT", true},
                 {"NimbrelLP *.TXT", "NimbrelLP x.txt.bak", false},
                 {"NimbrelLP *.TXT", "NimbrelLD x.txt", false},
                 {"NimbrelLP *.TXT", "NimbrelLPx.txt", false},  // the blank after the infix
                 {"NimbrelLP 21*.TXT", "NimbrelLP 21Jun03.txt", true},
                 {"NimbrelLP 21*.TXT", "NimbrelLP 12Jun03.txt", false},
                 {"NimbrelLP *", "NimbrelLP notes", true},
                 {"NimbrelLP *", "NimbrelLP ", true},
                 {"a?c*", "abcdef", true},
                 {"a?c", "ac", false},
                 {"*.*.TXT", "a.b.txt", true},
                 {"**x", "yyx", true},
                 {"", "", true},
                 {"", "a", false}};
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// The folder name holds the process number but not the test name, so tests run one after another
// in the same process reuse the path. The destructor has to remove it, or files of one test would
// turn up in the next one's listing.
class FileListing : public ::testing::Test {
  protected:
    FileListing() {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("nimbrel-file-list-" + std::to_string(::getpid()));
        // A folder whose name fits the LP pattern: the listing test would return it if folders
        // were not left out. The call creates the parent folder as well.
        std::filesystem::create_directories(folder / "NimbrelLP folder.txt");
    }
    ~FileListing() override { std::filesystem::remove_all(folder); }
    // The unnamed stream is closed at the end of the statement, so the file is complete on disk
    // when touch returns.
    void touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
    std::filesystem::path folder;
};

TEST_F(FileListing, ListsMatchingFilesOnlySortedIgnoringCase) {
    for (const char* name :
         {"NimbrelLP b.txt", "nimbrellp A.TXT", "NimbrelLD c.txt", "NimbrelLP C.txt", "other.txt"})
        touch(name);
    // Plain character order would give C, b, A here, because capitals sort before small letters
    // and "nimbrellp" would come after "NimbrelLP". Ignoring case gives A, b, C, and the names
    // keep their stored spelling.
    EXPECT_EQ(listFiles(folder.string(), "NimbrelLP *.TXT"),
              (std::vector<std::string>{"nimbrellp A.TXT", "NimbrelLP b.txt", "NimbrelLP C.txt"}));
    // A folder without a match gives an empty list; failure is kept for a folder that cannot be
    // found.
    EXPECT_TRUE(listFiles(folder.string(), "NimbrelEP *.TXT").empty());
}

TEST_F(FileListing, MissingFolderIsPathNotFound) {
    // The empty path is tried too: it counts as a missing folder and is not taken for the current
    // one.
    for (const std::string& gone : {(folder / "gone").string(), std::string()}) {
        try {
            listFiles(gone, "*");
            ADD_FAILURE() << "no failure for " << gone;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrPathNotFound) << gone;
        }
    }
}

// No separator is added after a folder that already ends in one, as "/" and "C:\" do. In the UTF-8
// case the second byte of an accented small letter drops by 0x20, as \xc3\xa9 to \xc3\x89. The
// division sign \xc3\xb7 lies in the same range and must be left out, or it would turn into the
// multiplication sign \xc3\x97.
TEST(ClickedPath, IsUpperCaseWithOneSeparatorAfterADriveRoot) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {{"/data/logs", "NimbrelLP x.txt", "/DATA/LOGS/NIMBRELLP X.TXT"},
                 {"/", "NimbrelLP x.txt", "/NIMBRELLP X.TXT"},
                 {"C:\\", "NimbrelLP X.TXT", "C:\\NIMBRELLP X.TXT"},
                 // UTF-8 letters with accents are upper-cased too; other characters stay.
                 {"/daten/M\xc3\xbcller", "NimbrelLP \xc3\xa9t\xc3\xa9 \xc3\xb7 \xc3\x9f.txt",
                  "/DATEN/M\xc3\x9cLLER/NIMBRELLP \xc3\x89T\xc3\x89 \xc3\xb7 \xc3\x9f.TXT"}};
    for (const Case& c : cases)
        EXPECT_EQ(clickedPath(c.folder, c.name), c.path) << c.folder;
    // joinPath follows the same separator rule but leaves the letter case alone.
    EXPECT_EQ(joinPath("/data", "a b.txt"), "/data/a b.txt");
    EXPECT_EQ(joinPath("/", "a.txt"), "/a.txt");
}

// In "NimbrelLD" the ninth character is the D, and a small d counts as well. "NimbrelL" has eight
// characters and the empty name none, so both must give false without reading past the end. In
// "Selected File - Nil" the ninth is a blank.
TEST(RawFileTest, LooksAtTheNinthCharacterOfTheSelectedName) {
    struct Case {
        const char* text1;
        bool raw;
    } cases[] = {{"NimbrelLD 03Jul05 14-30-59.txt", true},
                 {"nimbrelEd x.txt", true},
                 {"NimbrelLP 03Jul05 14-30-59.txt", false},
                 {"NimbrelLP R 03Jul05.txt", false},
                 {"Selected File - Nil", false},
                 {"NimbrelL", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(namesRawFile(c.text1), c.raw) << c.text1;
    // isRawKind takes the infix as the filter stores it, trailing blank included.
    EXPECT_TRUE(isRawKind("LD "));
    EXPECT_TRUE(isRawKind("ED "));
    EXPECT_FALSE(isRawKind("LP "));
    EXPECT_FALSE(isRawKind("EP "));
}

// For "NimbrelLD 03Jul05" the first eight characters are "NimbrelL", the D in ninth place is
// dropped, and " 03Jul05" follows "P R". A name shorter than nine characters has no rest: "short"
// is kept whole and gets "P R" at its end.
TEST(RevisedName, KeepsEightCharactersThenPRThenTheRestFromTheTenth) {
    struct Case {
        const char* d;
        const char* p;
    } cases[] = {{"NimbrelLD 03Jul05 14-30-59.txt", "NimbrelLP R 03Jul05 14-30-59.txt"},
                 {"NimbrelED 03Jul05 14-30-59.txt", "NimbrelEP R 03Jul05 14-30-59.txt"},
                 {"NIMBRELLD X.TXT", "NIMBRELLP R X.TXT"},
                 {"NimbrelLD", "NimbrelLP R"},
                 {"short", "shortP R"}};
    for (const Case& c : cases)
        EXPECT_EQ(revisedName(c.d), c.p) << c.d;
}

// The eight characters are counted from the start of the file name. Counted from the start of the
// path, "/data/NimbrelLD a.txt" would be cut after "/data/Ni".
TEST(RevisedName, FileStaysInTheFolderOfTheDFileRootIncluded) {
    struct Case {
        const char* d;
        const char* p;
    } cases[] = {{"/data/NimbrelLD a.txt", "/data/NimbrelLP R a.txt"},
                 {"/NimbrelLD a.txt", "/NimbrelLP R a.txt"},
                 {"NimbrelLD a.txt", "NimbrelLP R a.txt"}};
    for (const Case& c : cases)
        EXPECT_EQ(revisedPFilePath(c.d), c.p) << c.d;
}

TEST_F(FileListing, UpperCasePathFindsTheStoredFile) {
    std::filesystem::create_directories(folder / "Logs");
    std::ofstream(folder / "Logs" / "NimbrelLP a.txt") << "x";
    const std::string stored = (folder / "Logs" / "NimbrelLP a.txt").string();
    EXPECT_EQ(existingPathIgnoringCase(stored), stored);
    // Both the folder and the file name differ from the stored spelling, so each part of the path
    // has to be looked up, not just the last.
    const std::string shown = folder.string() + "/LOGS/NIMBRELLP A.TXT";
    EXPECT_EQ(existingPathIgnoringCase(shown), stored);
    const std::string missing = folder.string() + "/LOGS/NIMBRELLP B.TXT";
    // Without a match the path comes back as it was given, so a returned path is no proof that the
    // file exists.
    EXPECT_EQ(existingPathIgnoringCase(missing), missing);
    // The clicked path upper-cases accented letters too: it still leads to the file.
    std::filesystem::create_directories(folder / "M\xc3\xa4rz");
    std::ofstream(folder / "M\xc3\xa4rz" / "NimbrelLP \xc3\xa9t\xc3\xa9.txt") << "x";
    const std::string accented =
        (folder / "M\xc3\xa4rz" / "NimbrelLP \xc3\xa9t\xc3\xa9.txt").string();
    // clickedPath upper-cases the whole path, so the folders above the test folder have to be
    // found again too.
    EXPECT_EQ(existingPathIgnoringCase(
                  clickedPath(folder.string() + "/M\xc3\xa4rz", "NimbrelLP \xc3\xa9t\xc3\xa9.txt")),
              accented);
    // Names that differ only in letter case: a link that leads nowhere is passed over, and a
    // file is taken over a folder at the path's end.
    std::filesystem::create_directories(folder / "Kinds");
    std::ofstream(folder / "Kinds" / "data.txt") << "x";
    // The clicked path ends in exactly this name. An exact match is therefore not enough: the
    // link's target does not exist, and the search must go on to data.txt.
    std::filesystem::create_symlink("nowhere", folder / "Kinds" / "DATA.TXT");
    std::filesystem::create_directory(folder / "Kinds" / "Data.txt");
    EXPECT_EQ(existingPathIgnoringCase(clickedPath((folder / "Kinds").string(), "data.txt")),
              (folder / "Kinds" / "data.txt").string());
    // Also when the upper-case name itself is there but is no file (a FIFO).
    std::ofstream(folder / "Kinds" / "b.txt") << "x";
    // A plain existence test would accept the FIFO, and opening one for reading waits until a
    // writer appears.
    ASSERT_EQ(::mkfifo((folder / "Kinds" / "B.TXT").c_str(), 0644), 0);
    EXPECT_EQ(existingPathIgnoringCase(clickedPath((folder / "Kinds").string(), "b.txt")),
              (folder / "Kinds" / "b.txt").string());
}

}  // namespace
}  // namespace nimbrel
