// The program started where there is no display: one clear line and exit status 1, not Qt's
// abort.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace nimbrel {
namespace {

TEST(NoDisplay, OneClearLineAndExitStatusOne) {
    const std::string program = std::string(NIMBREL_BUILD_DIR) + "/nimbrel";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without windows";
    const auto folder = std::filesystem::temp_directory_path() / "nimbrel-no-display";
    std::filesystem::create_directories(folder);
    for (const char* display : {"", "DISPLAY=:97"}) {  // none set, and one that is not there
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    std::string(display) + " '" + program + "' --folder '" +
                                    folder.string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            output.append(buf, n);
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << display;
        EXPECT_EQ(WEXITSTATUS(status), 1) << display;
        EXPECT_EQ(output, "nimbrel: no display: start it on a desktop, or under xvfb-run; the "
                          "tools without windows are in nimbrel-tools\n")
            << display;
    }
    std::filesystem::remove_all(folder);
}

// --help, --version and a wrong option are answered without a display.
TEST(NoDisplay, HelpVersionAndAWrongOptionNeedNone) {
    const std::string program = std::string(NIMBREL_BUILD_DIR) + "/nimbrel";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without windows";
    struct Case {
        const char* args;
        int status;
        const char* shows;  // at the start of standard output, or of standard error
        bool onOutput;
    } cases[] = {{"--help", 0, "usage: nimbrel [options]", true},
                 {"--version", 0, "nimbrel ", true},
                 {"--frobnicate", 2, "nimbrel: unknown option --frobnicate", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    program + "' " + c.args +
                                    (c.onOutput ? " 2>/dev/null" : " 2>&1 >/dev/null");
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            output.append(buf, n);
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(output.rfind(c.shows, 0), 0u) << output;
        EXPECT_EQ(output.find("no display"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace nimbrel
