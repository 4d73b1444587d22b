// The partial files of atomic writes: named for their writer, so that a writer killed before
// its rename leaves nothing that the next start keeps, while a live writer's file is left alone.
#include "platform/files.h"
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(folder))
        n.insert(e.path().filename().string());
    return n;
}

// A process that writes `name` atomically in the current folder and stops between the write and
// the rename, until it is killed or let go.
class Writer {
  public:
    explicit Writer(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(hold_) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            FileTable table;
            TextOutput out(table, name, TextOutput::Mode::Atomic);
            out.write("half a file");
            out.flush();
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(hold_[0], &c, 1);  // until let go or killed
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~Writer() {
        if (pid_ > 0) kill();
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(hold_[0]);
        ::close(hold_[1]);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int hold_[2] = {-1, -1};
};

class PartialFiles : public ::testing::Test {
  protected:
    PartialFiles() {
        std::string templ = (fs::temp_directory_path() / "nimbrel-partial-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = templ;
        old_ = fs::current_path();
        fs::current_path(folder_);
    }
    ~PartialFiles() override {
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    fs::path folder_, old_;
};

TEST_F(PartialFiles, ANameSaysItsFileAndItsWriter) {
    FileTable table;
    TextOutput out(table, "NimbrelSettings.txt", TextOutput::Mode::Atomic);
    const std::set<std::string> names = namesIn(".");
    ASSERT_EQ(names.size(), 1u);
    const std::string made = *names.begin();
    const std::string start = ".NimbrelSettings.txt.partial-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(made.rfind(start, 0), 0u) << made;
    EXPECT_EQ(made.size(), start.size() + 16) << made;  // and 16 digits nobody can guess
    const auto parsed = parsePartialFileName(made);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "NimbrelSettings.txt");
    EXPECT_EQ(parsed->pid, ::getpid());
}

TEST_F(PartialFiles, OnlyTheWritersFormIsRead) {
    const std::string suffix = "0123456789abcdef";
    EXPECT_EQ(parsePartialFileName(".NimbrelLP 03Jul05 14-30-59.txt.partial-42-" + suffix)->name,
              "NimbrelLP 03Jul05 14-30-59.txt");
    const std::string bad[] = {
        "NimbrelSettings.txt.partial-42-" + suffix,  // no leading dot
        ".NimbrelSettings.txt.partial-" + suffix,    // an older form, without the id
        ".NimbrelSettings.txt.partial-42-" + suffix + "0",
        ".NimbrelSettings.txt.partial-42-0123456789ABCDEF",
        ".NimbrelSettings.txt.partial--" + suffix,    // no id
        ".NimbrelSettings.txt.partial-04-" + suffix,  // not as an id is written
        ".NimbrelSettings.txt.partial-4x-" + suffix,
        ".NimbrelSettings.txt.partial-9999999999-" + suffix,
        "..partial-42-" + suffix,  // no name
    };
    for (const std::string& b : bad)
        EXPECT_FALSE(parsePartialFileName(b)) << b;
}

TEST_F(PartialFiles, AKilledWritersFilesGoAtTheNextStartALiveWritersStay) {
    Writer killedSettings("NimbrelSettings.txt");
    Writer killedP("NimbrelLP 03Jul05 14-30-59.txt");
    Writer killedOther("export.csv");  // not a file of the program's: not its to remove
    Writer live("NimbrelHistory.txt");
    const std::set<std::string> before = namesIn(".");
    ASSERT_EQ(before.size(), 4u);
    killedSettings.kill();
    killedP.kill();
    killedOther.kill();
    std::ofstream(".NimbrelDP x.txt.partial-0123456789abcdef") << "an older form";
    std::ofstream("NimbrelSettings.txt") << "whole";

    removeLeftoverPartialFiles();

    std::set<std::string> left = namesIn(".");
    EXPECT_EQ(left.size(), 4u);
    EXPECT_TRUE(left.count("NimbrelSettings.txt"));
    EXPECT_TRUE(left.count(".NimbrelDP x.txt.partial-0123456789abcdef"));
    std::set<std::string> writers;
    for (const std::string& n : left)
        if (auto p = parsePartialFileName(n)) writers.insert(p->name);
    EXPECT_EQ(writers, (std::set<std::string>{"export.csv", "NimbrelHistory.txt"}));
}

TEST_F(PartialFiles, WhatIsNotAPlainFileIsLeftAlone) {
    Writer gone("NimbrelSettings.txt");
    const std::string name = *namesIn(".").begin();
    gone.kill();
    fs::remove(name);
    fs::create_directory(name);
    removeLeftoverPartialFiles();
    EXPECT_TRUE(fs::is_directory(name));
}

TEST(ProcessAlive, ThisOneAndAnEndedOne) {
    EXPECT_TRUE(processAlive(::getpid()));
    EXPECT_TRUE(processAlive(1));  // another user's process counts
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(processAlive(child));
    EXPECT_FALSE(processAlive(0));
}

}  // namespace
}  // namespace nimbrel
