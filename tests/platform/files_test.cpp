// Writing files in the program's folder: never through a link or onto anything but a plain file,
// temporary files made exclusively under names that cannot be guessed, the settings file's
// write through its link, and failures that name their file.
#include "platform/files.h"

#include "platform/failure.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;

class Files : public ::testing::Test {
  protected:
    Files() {
        std::string templ = (fs::temp_directory_path() / "nimbrel-files-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = templ;
        old_ = fs::current_path();
        fs::current_path(folder_);
    }
    ~Files() override {
        std::error_code ec;
        fs::current_path(old_, ec);
        fs::remove_all(folder_, ec);
    }
    std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(folder_))
            n.insert(e.path().filename().string());
        return n;
    }
    FileTable table;
    fs::path folder_, old_;
};

constexpr TextOutput::Mode AllModes[] = {TextOutput::Mode::Atomic,
                                         TextOutput::Mode::AtomicThroughLink,
                                         TextOutput::Mode::Direct, TextOutput::Mode::Append};

TEST_F(Files, NoWriteGoesThroughAPlantedLink) {
    const TextOutput::Mode modes[] = {TextOutput::Mode::Atomic, TextOutput::Mode::Direct,
                                      TextOutput::Mode::Append};
    for (TextOutput::Mode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::ofstream("victim.txt", std::ios::binary) << "keep me";
        fs::create_symlink("victim.txt", "store.txt");
        try {
            TextOutput out(table, "store.txt", mode);
            out.write("overwritten");
            out.commit();
            ADD_FAILURE() << "written through the link";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrPathFileAccess);
            EXPECT_EQ(f.path(), "store.txt");
            EXPECT_EQ(f.hint(),
                      "store.txt is a symbolic link; the program does not write through it");
        }
        EXPECT_EQ(fileBytes("victim.txt"), "keep me");
        EXPECT_TRUE(fs::is_symlink("store.txt"));
        EXPECT_EQ(table.openCount(), 0u);
        EXPECT_EQ(names(), (std::set<std::string>{"store.txt", "victim.txt"}));
        fs::remove("store.txt");
    }
}

TEST_F(Files, NothingButAPlainFileIsWrittenAndNothingWaitsOnAFifo) {
    ASSERT_EQ(::mkfifo("store.txt", 0600), 0);
    for (TextOutput::Mode mode : AllModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        try {
            TextOutput out(table, "store.txt", mode);  // would block for ever on a FIFO
            ADD_FAILURE() << "a FIFO was opened for writing";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), ErrPathFileAccess);
            EXPECT_EQ(f.path(), "store.txt");
            EXPECT_EQ(f.hint(), "store.txt is a FIFO, not a plain file");
        }
    }
    fs::remove("store.txt");
    fs::create_directory("store.txt");
    for (TextOutput::Mode mode : AllModes) {
        try {
            TextOutput out(table, "store.txt", mode);
            ADD_FAILURE() << "a folder was opened for writing";
        } catch (const Failure& f) {
            EXPECT_EQ(f.hint(), "store.txt is a folder, not a file") << static_cast<int>(mode);
        }
    }
    try {
        TextInput in(table, "store.txt");
        ADD_FAILURE() << "a folder was opened for reading";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrPathFileAccess);
        EXPECT_EQ(f.hint(), "store.txt is a folder, not a file");
    }
}

// A reader opens without waiting: a FIFO (which would block the open for ever until a writer
// came), a device or a folder where a file is read is a failure that says what stands there.
TEST_F(Files, NothingButAPlainFileIsReadAndNothingWaitsOnAFifo) {
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    fs::create_directory("folder.txt");
    fs::create_symlink("fifo.txt", "link-to-fifo.txt");
    struct Case {
        const char* path;
        const char* hint;
    } cases[] = {{"fifo.txt", "fifo.txt is a FIFO, not a plain file"},
                 {"link-to-fifo.txt", "link-to-fifo.txt is a FIFO, not a plain file"},
                 {"/dev/null", "/dev/null is a device, not a plain file"},
                 {"folder.txt", "folder.txt is a folder, not a file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0)
                    TextInput in(table, c.path);
                else
                    readWholeFile(table, c.path);
                ADD_FAILURE() << "opened for reading";
            } catch (const Failure& f) {
                EXPECT_EQ(f.number(), ErrPathFileAccess);
                EXPECT_EQ(f.path(), c.path);
                EXPECT_EQ(f.hint(), c.hint);
            }
        }
    }
    EXPECT_EQ(table.openCount(), 0u);
}

TEST_F(Files, SameFileHoweverItIsSpelled) {
    std::ofstream("a.txt") << "a";
    std::ofstream("b.txt") << "a";
    fs::create_directory("sub");
    fs::create_symlink("a.txt", "link.txt");
    fs::create_hard_link("a.txt", "hard.txt");
    for (const char* same : {"a.txt", "./a.txt", "sub/../a.txt", "link.txt", "hard.txt"})
        EXPECT_TRUE(sameFile("a.txt", same)) << same;
    for (const char* other : {"b.txt", "missing.txt", "sub"})
        EXPECT_FALSE(sameFile("a.txt", other)) << other;
}

TEST_F(Files, TemporaryNamesAreFreshAndNeverTakeOverAFileThatIsThere) {
    // What an older version would have used, planted in advance: left alone.
    const std::string predictable = ".NimbrelSettings.txt.partial-" + std::to_string(::getpid());
    std::ofstream(predictable, std::ios::binary) << "planted";
    std::set<std::string> seen;
    {
        TextOutput a(table, "NimbrelSettings.txt", TextOutput::Mode::Atomic);
        TextOutput b(table, "NimbrelSettings.txt", TextOutput::Mode::Atomic);
        for (const std::string& n : names())
            if (n != predictable && n.find(".partial-") != std::string::npos) seen.insert(n);
        EXPECT_EQ(seen.size(), 2u);  // two writers, two temporary files of their own
        for (const std::string& n : seen) {
            struct stat st {};
            ASSERT_EQ(::lstat(n.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_GE(n.size(), std::string(".NimbrelSettings.txt.partial-").size() + 16) << n;
        }
        a.write("a");
        a.commit();
    }
    EXPECT_EQ(fileBytes("NimbrelSettings.txt"), "a");
    EXPECT_EQ(fileBytes(predictable), "planted");
    EXPECT_EQ(names(), (std::set<std::string>{"NimbrelSettings.txt", predictable}));
}

TEST_F(Files, AReplacedFileKeepsItsPermissions) {
    std::ofstream("kept.txt", std::ios::binary) << "old";
    fs::permissions("kept.txt", fs::perms::owner_read | fs::perms::owner_write);
    TextOutput out(table, "kept.txt", TextOutput::Mode::Atomic);
    out.write("new");
    out.commit();
    EXPECT_EQ(fileBytes("kept.txt"), "new");
    EXPECT_EQ(fs::status("kept.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Files, ThroughALinkTheFileItLeadsToIsReplacedInItsOwnFolder) {
    fs::create_directories("dotfiles/deep");
    std::ofstream("dotfiles/deep/real.txt", std::ios::binary) << "old";
    fs::create_symlink("deep/real.txt", "dotfiles/hop");        // relative to its own folder
    fs::create_symlink(fs::absolute("dotfiles/hop"), "s.txt");  // absolute
    TextOutput out(table, "s.txt", TextOutput::Mode::AtomicThroughLink);
    EXPECT_EQ(fs::canonical(out.target()), fs::canonical("dotfiles/deep/real.txt"));
    // The temporary file stands beside the real one, so the rename never crosses a disk.
    bool besideTarget = false;
    for (const auto& e : fs::directory_iterator("dotfiles/deep"))
        besideTarget |= e.path().filename().string().find(".real.txt.partial-") == 0;
    EXPECT_TRUE(besideTarget);
    out.write("new");
    out.commit();
    EXPECT_EQ(fileBytes("dotfiles/deep/real.txt"), "new");
    EXPECT_TRUE(fs::is_symlink("s.txt"));
    EXPECT_TRUE(fs::is_symlink("dotfiles/hop"));
    EXPECT_EQ(std::distance(fs::directory_iterator("dotfiles/deep"), fs::directory_iterator()), 1);

    // A loop of links is a clear failure, not a hang.
    fs::create_symlink("loop-b", "loop-a");
    fs::create_symlink("loop-a", "loop-b");
    EXPECT_THROW(TextOutput(table, "loop-a", TextOutput::Mode::AtomicThroughLink), Failure);
}

TEST_F(Files, FailuresNameTheirFile) {
    try {
        TextInput in(table, "missing.txt");
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrFileNotFound);
        EXPECT_EQ(f.path(), "missing.txt");
    }
    std::ofstream("short.txt", std::ios::binary) << "one\r\n";
    TextInput in(table, "short.txt");
    in.nextLine();
    try {
        in.nextLine();
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), ErrPastEndOfFile);
        EXPECT_EQ(f.path(), "short.txt");
    }
    try {
        TextOutput out(table, "no such folder/x.txt", TextOutput::Mode::Atomic);
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.path(), "no such folder/x.txt");
    }
}

}  // namespace
}  // namespace nimbrel
