// The UUCP lock file of a serial device, in a lock folder of the test's own: checked before the
// device is opened, written whole and linked into place, a stale one taken over, an unreadable
// one taken for held, and a name of its own for every device.
#include "platform/device_lock.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;

std::string tenCharacters(long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// A pseudo-terminal whose slave side the test watches for opens.
struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(watch, path.c_str(), IN_OPEN);
    }
    ~Pty() {
        if (watch >= 0) ::close(watch);
        if (master >= 0) ::close(master);
    }
    // Whether anyone opened the slave since the last look.
    bool opened() {
        char buf[4096];
        bool any = false;
        while (::read(watch, buf, sizeof buf) > 0)
            any = true;
        return any;
    }
    int master = -1;
    int watch = -1;
    std::string path;
};

class DeviceLock : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminal available";
        std::string templ = (fs::temp_directory_path() / "nimbrel-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        folder = templ;
        lockFile = folder / deviceLockName(pty.path);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::set<std::string> inFolder() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(folder))
            n.insert(e.path().filename().string());
        return n;
    }
    void plant(const std::string& content) { std::ofstream(lockFile) << content; }

    Pty pty;
    fs::path folder, lockFile;
};

TEST_F(DeviceLock, APseudoTerminalHasANameNoOtherDeviceShares) {
    const std::string number = pty.path.substr(pty.path.rfind('/') + 1);
    EXPECT_EQ(deviceLockName(pty.path), "LCK..pts_" + number);
    EXPECT_NE(deviceLockName(pty.path), deviceLockName("/dev/" + number));
    EXPECT_EQ(deviceLockName("/dev/" + number), "LCK.." + number);
    EXPECT_EQ(deviceLockName("/dev/ttyS0"), "LCK..ttyS0");
    // A link to the device locks the device itself.
    fs::create_symlink(pty.path, folder / "cable");
    EXPECT_EQ(deviceLockName((folder / "cable").string()), deviceLockName(pty.path));
}

TEST_F(DeviceLock, TheLockFileHoldsTheHoldersIdInTenCharactersAndGoesWithIt) {
    {
        HeldDevice device(LockFolder{folder.string()});
        ASSERT_TRUE(device.open(pty.path, O_RDWR)) << device.error();
        EXPECT_EQ(fileBytes(lockFile), tenCharacters(::getpid()));
        EXPECT_EQ(inFolder(), std::set<std::string>{lockFile.filename().string()});  // no temp
        EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
        // A second opener in the same program is refused with this process named.
        HeldDevice second(LockFolder{folder.string()});
        EXPECT_TRUE(pty.opened());  // the watch sees an open
        EXPECT_FALSE(second.open(pty.path, O_RDWR));
        EXPECT_EQ(second.error(), EBUSY);
        EXPECT_EQ(second.holder(), ::getpid());
        EXPECT_FALSE(pty.opened());
        EXPECT_EQ(fileBytes(lockFile), tenCharacters(::getpid()));
    }
    EXPECT_TRUE(inFolder().empty());
}

TEST_F(DeviceLock, ALiveHoldersLockRefusesTheOpenBeforeTheDeviceIsOpened) {
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    plant(tenCharacters(other));
    HeldDevice device(LockFolder{folder.string()});
    pty.opened();
    EXPECT_FALSE(device.open(pty.path, O_RDWR));
    EXPECT_EQ(device.error(), EBUSY);
    EXPECT_EQ(device.holder(), other);
    EXPECT_FALSE(pty.opened());
    EXPECT_EQ(fileBytes(lockFile), tenCharacters(other));
    EXPECT_EQ(inFolder().size(), 1u);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// Another user's lock file (mode 0600) cannot be read: its holder may well be alive.
TEST_F(DeviceLock, ALockFileThatCannotBeReadMeansTheDeviceIsHeld) {
    fs::create_directory(lockFile);  // opens, but every read of it fails
    HeldDevice device(LockFolder{folder.string()});
    pty.opened();
    EXPECT_FALSE(device.open(pty.path, O_RDWR));
    EXPECT_EQ(device.error(), EBUSY);
    EXPECT_EQ(device.holder(), 0);
    EXPECT_FALSE(pty.opened());
    EXPECT_TRUE(fs::is_directory(lockFile));
    fs::remove(lockFile);
    if (::geteuid() != 0) {  // the permission itself, where it binds
        plant(tenCharacters(1));
        fs::permissions(lockFile, fs::perms::none);
        EXPECT_FALSE(device.open(pty.path, O_RDWR));
        EXPECT_EQ(device.error(), EBUSY);
        fs::permissions(lockFile, fs::perms::owner_all);
        EXPECT_EQ(fileBytes(lockFile), tenCharacters(1));
    }
}

TEST_F(DeviceLock, AStaleLockIsTakenOverAndRewrittenWithTheTakersId) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string cases[] = {
        tenCharacters(ended),
        "999999999\n",
        "",  // written by nobody: nothing holds it
        "garbage\n",
        // This process's own id, from an earlier run of the same number: no flock of it.
        tenCharacters(::getpid()),
    };
    for (const std::string& stale : cases) {
        SCOPED_TRACE(stale);
        plant(stale);
        HeldDevice device(LockFolder{folder.string()});
        ASSERT_TRUE(device.open(pty.path, O_RDWR)) << device.error();
        EXPECT_EQ(fileBytes(lockFile), tenCharacters(::getpid()));
        EXPECT_EQ(inFolder().size(), 1u);
        device.close();
        EXPECT_TRUE(inFolder().empty());
    }
}

TEST_F(DeviceLock, AStaleLockThatCannotBeRemovedRefusesTheOpenWithAMessage) {
    plant("999999999\n");
    HeldDevice device(LockFolder{folder.string(), [](const char*) {
                                     errno = EPERM;
                                     return -1;
                                 }});
    pty.opened();
    EXPECT_FALSE(device.open(pty.path, O_RDWR));
    EXPECT_EQ(device.error(), ENOLCK);
    EXPECT_EQ(device.problem(), "the lock file " + lockFile.string() + " of " + pty.path +
                                    " is left by a program that has ended and cannot be "
                                    "removed (Operation not permitted); remove it to use the "
                                    "device");
    EXPECT_FALSE(pty.opened());
    EXPECT_EQ(fileBytes(lockFile), "999999999\n");
    EXPECT_EQ(inFolder().size(), 1u);
}

}  // namespace
}  // namespace nimbrel
