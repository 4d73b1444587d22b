#pragma once
// A program with test doubles, run in a fresh empty folder that is the current folder for the
// test (files are opened by bare name there).
#include "program/program.h"
#include "support/fake_clock.h"
#include "support/fake_editor.h"
#include "support/fake_port_io.h"
#include "support/file_bytes.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nimbrel::test {

class InEmptyFolder {
  public:
    InEmptyFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    ~InEmptyFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(folder_, ec);
    }
    const std::filesystem::path& path() const { return folder_; }

  private:
    std::filesystem::path folder_, old_;
};

inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// Lines joined with CR LF after each.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

class ProgramInFolder : public ::testing::Test {
  protected:
    ProgramInFolder() : port(clock), p(Platform{port, clock, dialogs, editor, {}}) {
        p.endProgram = [this] { ++ended; };
    }
    InEmptyFolder folder;
    FakeClock clock;
    FakePortIo port;
    ScriptedDialogs dialogs;
    FakeEditor editor;
    Program p;
    int ended = 0;
};

// The file a first start leaves: the form defaults, port 2F8, the drive root as the current
// folder, empty history lines, slot 1 and the free-run rate, then the comments and the list.
inline std::string firstStartSettings() {
    return crlf({"1533\t1209\t0\t0\t95",
                 "2000\t0024\t0\t0\t95",
                 "0FED\t03D2\t0\t0\t95",
                 "0336\t0017\t0\t0\t95",
                 "1\t20\t0\t0\t95",
                 "8\t7\t-538\t0\t95",
                 "0",
                 "0",
                 "22.9C",
                 "&h2F8",
                 DefaultDriveRoot,
                 "",
                 "",
                 "",
                 "",
                 "",
                 " 1 ",
                 "= 0 secs (free run)",
                 "'",
                 "' any value below not stated as in 'secs' is taken to be in minutes",
                 "' and is multiplied by 60. Only change lines after the asterisk.",
                 "' After you have exited the Notepad screen, click Reload Settings",
                 "' to reload the timing changes to the drop-down list.",
                 "'",
                 "Select timing interval",
                 "for Graph and Disk",
                 "sampling rate",
                 "*",
                 "0  secs (free run)",
                 "5  secs",
                 "10 secs",
                 "30 secs",
                 "1  min",
                 "5  mins",
                 "10 mins",
                 "30 mins",
                 "60 mins"});
}

}  // namespace nimbrel::test
