// The lock file of a held serial device on a pseudo-terminal, read back byte for byte: the
// holder's process id in ten characters and a newline, written fresh when a stale file left by
// an ended program is taken over, left alone while its process lives, gone when the device is
// given up.
#include "platform/device_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel {
namespace {

// A pseudo-terminal whose device the tests open by its name.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string tenCharacters(long pid) {
    char text[32];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// The id of a process that has ended.
long endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class DeviceLockFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminal";
        lockFile = deviceLockFile(pty.path);
        if (lockFile.empty()) GTEST_SKIP() << "no lock folder in use";
        std::filesystem::remove(lockFile);
    }
    void TearDown() override {
        if (!lockFile.empty()) std::filesystem::remove(lockFile);
    }

    Pty pty;
    std::string lockFile;
};

TEST_F(DeviceLockFile, TheHolderWritesItsIdInTenCharactersAndRemovesItOnClose) {
    {
        HeldDevice device;
        ASSERT_TRUE(device.open(pty.path, O_RDWR)) << device.error();
        EXPECT_EQ(readAll(lockFile), tenCharacters(::getpid()));
        EXPECT_EQ(readAll(lockFile).size(), 11u);
        EXPECT_EQ(std::filesystem::status(lockFile).permissions() &
                      std::filesystem::perms::others_read,
                  std::filesystem::perms::others_read);  // others can read who holds it
    }
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// A stale file, in whatever form its ended program wrote it, is replaced by the taker's own.
TEST_F(DeviceLockFile, AStaleFileIsRewrittenWithTheTakersId) {
    const long ended = endedProcess();
    const std::string cases[] = {
        tenCharacters(ended),                             // the usual form
        std::to_string(ended) + "\n",                     // unpadded
        "   " + std::to_string(ended) + "   \n\n\n\n\n",  // longer than the taker's
        tenCharacters(999999999),                         // an id no process has
        tenCharacters(::getpid()),                        // this program's own, left behind
        std::string("\x01\x02\x00\x00", 4),               // binary, as some old programs wrote
        "",                                               // empty
        "garbage\n",
    };
    for (const std::string& stale : cases) {
        writeAll(lockFile, stale);
        HeldDevice device;
        ASSERT_TRUE(device.open(pty.path, O_RDWR)) << device.error() << " over \"" << stale << "\"";
        EXPECT_EQ(readAll(lockFile), tenCharacters(::getpid())) << "over \"" << stale << "\"";
        device.close();
        EXPECT_FALSE(std::filesystem::exists(lockFile)) << "over \"" << stale << "\"";
    }
}

// The file of a process that lives keeps the device from this one, and stays as it is.
TEST_F(DeviceLockFile, ALiveHoldersFileIsLeftAsItIs) {
    const long parent = ::getppid();
    const std::string held = tenCharacters(parent);
    writeAll(lockFile, held);
    HeldDevice device;
    EXPECT_FALSE(device.open(pty.path, O_RDWR));
    EXPECT_EQ(device.error(), EBUSY);
    EXPECT_EQ(device.holder(), parent);
    EXPECT_EQ(readAll(lockFile), held);
    EXPECT_EQ(heldDeviceText(pty.path, device.holder()),
              pty.path + " is in use by another program (process " + std::to_string(parent) + ")");
}

}  // namespace
}  // namespace nimbrel
