// The real editor start: the editor receives the file's absolute path byte for byte, whatever
// the name holds, and a name that begins with "-" never reads as an option.
#include "platform/editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

class DesktopEditorTest : public ::testing::Test {
  protected:
    DesktopEditorTest() {
        std::string templ = (fs::temp_directory_path() / "nimbrel-editor-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        folder = templ;
        old = fs::current_path();
        fs::current_path(folder);
        // An "editor" that writes each argument it was given, NUL-terminated, then renames the
        // record into place so that a reader never sees half of it.
        std::ofstream(folder / "record-args")
            << "#!/bin/sh\n"
               "for a; do printf '%s' \"$a\"; printf '\\000'; done > \"$0.tmp\"\n"
               "mv \"$0.tmp\" \"$0.out\"\n";
        fs::permissions(folder / "record-args", fs::perms::owner_all);
        const char* v = std::getenv("VISUAL");
        if (v) savedVisual = v;
        ::setenv("VISUAL", (folder / "record-args").c_str(), 1);
    }
    ~DesktopEditorTest() override {
        if (savedVisual)
            ::setenv("VISUAL", savedVisual->c_str(), 1);
        else
            ::unsetenv("VISUAL");
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(folder, ec);
    }
    // The arguments the editor received; waits (bounded) for the detached editor to finish.
    std::vector<std::string> received() {
        const fs::path out = folder / "record-args.out";
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            ::poll(nullptr, 0, 10);
        std::ifstream in(out, std::ios::binary);
        std::vector<std::string> args;
        for (std::string a; std::getline(in, a, '\0');)
            args.push_back(a);
        fs::remove(out);
        return args;
    }
    fs::path folder, old;
    std::optional<std::string> savedVisual;
};

TEST_F(DesktopEditorTest, TheEditorGetsTheAbsolutePathByteForByte) {
    const std::string names[] = {
        "NimbrelLD 03Jul05 14-30-59.txt",
        "caf\xe9 \xff\xfe.txt",  // Latin-1 bytes: not UTF-8
        "-n.txt",                // would be an option if passed as it is
        "--help",
    };
    DesktopEditor editor;
    for (const std::string& name : names) {
        std::ofstream(folder / name) << "x\r\n";
        std::string why;
        ASSERT_TRUE(editor.start(name, why)) << why;
        EXPECT_EQ(received(), std::vector<std::string>{(folder / name).string()}) << name;
    }
    // A path that is absolute already is passed as it is.
    std::string why;
    ASSERT_TRUE(editor.start((folder / names[1]).string(), why)) << why;
    EXPECT_EQ(received(), std::vector<std::string>{(folder / names[1]).string()});
}

TEST_F(DesktopEditorTest, AnEditorThatCannotStartIsNamedWithItsReason) {
    std::ofstream(folder / "broken") << "#!/nonexistent/interpreter\n";
    fs::permissions(folder / "broken", fs::perms::owner_all);
    ::setenv("VISUAL", (folder / "broken").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", folder.c_str(), 1);  // no desktop editor to fall back on
    ::setenv("XDG_DATA_DIRS", folder.c_str(), 1);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    DesktopEditor editor;
    std::string why;
    EXPECT_FALSE(editor.start("x.txt", why));
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_NE(why.find((folder / "broken").string() + " (could not be started: "),
              std::string::npos)
        << why;
}

}  // namespace
}  // namespace nimbrel
