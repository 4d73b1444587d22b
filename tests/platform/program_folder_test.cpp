// The program folder: --folder, else ~/Nimbrel for an installed program (made on first start
// with the help files copied in), else the executable's folder.
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "nimbrel-folder-XXXXXX").string();
        root_ = ::mkdtemp(templ.data());
        fs::create_directories(root_ / "prefix/bin");
        fs::create_directories(root_ / "prefix/share/nimbrel");
        fs::create_directories(root_ / "build");
        fs::create_directories(root_ / "home");
        write(root_ / "prefix/share/nimbrel/NimbrelBeaufort.txt", "Beaufort scale\r\n");
        write(root_ / "prefix/share/nimbrel/NimbrelNotesDIR.TXT", "Notes\r\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_ / "home", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string at(const char* relative) const { return (root_ / relative).string(); }
    fs::path root_;
};

TEST_F(ProgramFolderTest, TheRuleTakesTheOptionThenTheInstalledHomeThenTheExecutablesFolder) {
    struct Case {
        const char* option;
        const char* executable;
        const char* home;
        std::string path, helpSource;
    } cases[] = {
        {"mine", "prefix/bin/nimbrel", "home", "mine", ""},
        {"", "prefix/bin/nimbrel", "home", at("home") + "/Nimbrel", at("prefix/share/nimbrel")},
        // a build tree or an unpacked copy: no share/nimbrel beside a bin folder
        {"", "build/nimbrel", "home", at("build"), ""},
        {"", "prefix/share/nimbrel/nimbrel", "home", at("prefix/share/nimbrel"), ""},
        // no home folder: beside the program
        {"", "prefix/bin/nimbrel", nullptr, at("prefix/bin"), ""},
    };
    for (const auto& c : cases) {
        auto f = chooseProgramFolder(c.option, at(c.executable), c.home ? at(c.home) : "");
        EXPECT_EQ(f.path, c.path) << c.executable;
        EXPECT_EQ(f.helpSource, c.helpSource) << c.executable;
    }
}

TEST_F(ProgramFolderTest, FirstStartMakesTheFolderWithTheHelpFilesAndKeepsTheUsersOwn) {
    auto f = chooseProgramFolder("", at("prefix/bin/nimbrel"), at("home"));
    ASSERT_EQ(prepareProgramFolder(f), std::nullopt);
    EXPECT_EQ(read(root_ / "home/Nimbrel/NimbrelBeaufort.txt"), "Beaufort scale\r\n");
    EXPECT_EQ(read(root_ / "home/Nimbrel/NimbrelNotesDIR.TXT"), "Notes\r\n");

    // The user's edits stay; a help file deleted comes back; nothing else is written.
    write(root_ / "home/Nimbrel/NimbrelNotesDIR.TXT", "my notes\r\n");
    fs::remove(root_ / "home/Nimbrel/NimbrelBeaufort.txt");
    ASSERT_EQ(prepareProgramFolder(f), std::nullopt);
    EXPECT_EQ(read(root_ / "home/Nimbrel/NimbrelNotesDIR.TXT"), "my notes\r\n");
    EXPECT_EQ(read(root_ / "home/Nimbrel/NimbrelBeaufort.txt"), "Beaufort scale\r\n");
    int entries = 0;
    for (auto& e : fs::recursive_directory_iterator(root_ / "home")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // Nimbrel and its two help files
}

TEST_F(ProgramFolderTest, AHelpFileIsNeverCopiedThroughAPlantedLink) {
    fs::create_directories(root_ / "home/Nimbrel");
    write(root_ / "victim.txt", "keep me");
    // Where the copy once went under a name anyone could guess, and the help file's own name.
    fs::create_symlink(root_ / "victim.txt", root_ / "home/Nimbrel/.NimbrelBeaufort.txt.part");
    fs::create_symlink(root_ / "missing.txt", root_ / "home/Nimbrel/NimbrelNotesDIR.TXT");
    auto error =
        prepareProgramFolder(chooseProgramFolder("", at("prefix/bin/nimbrel"), at("home")));
    EXPECT_EQ(read(root_ / "victim.txt"), "keep me");
    EXPECT_EQ(read(root_ / "home/Nimbrel/NimbrelBeaufort.txt"), "Beaufort scale\r\n");
    EXPECT_FALSE(fs::exists(root_ / "missing.txt"));
    ASSERT_TRUE(error);  // the notes' name is a link: said, and left alone
    EXPECT_NE(error->find("NimbrelNotesDIR.TXT is a symbolic link"), std::string::npos) << *error;
}

TEST_F(ProgramFolderTest, AHomeThatCannotBeWrittenIsAClearErrorWithNothingLeft) {
    if (::geteuid() == 0) {
        // root writes anywhere: a file where the folder should be stands in.
        write(root_ / "home/Nimbrel", "in the way");
    } else {
        fs::permissions(root_ / "home", fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto error =
        prepareProgramFolder(chooseProgramFolder("", at("prefix/bin/nimbrel"), at("home")));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(at("home") + "/Nimbrel"), std::string::npos) << *error;
}

TEST_F(ProgramFolderTest, OutsideAnInstallNothingIsMadeOrCopied) {
    auto f = chooseProgramFolder("", at("build/nimbrel"), at("home"));
    ASSERT_EQ(prepareProgramFolder(f), std::nullopt);
    EXPECT_TRUE(fs::is_empty(root_ / "build"));
    EXPECT_TRUE(fs::is_empty(root_ / "home"));
}

}  // namespace
}  // namespace nimbrel
