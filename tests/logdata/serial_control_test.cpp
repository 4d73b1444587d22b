// The serial control on a real serial device, here a pseudo-terminal: what the unit sends comes
// back up to the reply length, and a device that goes away is an error saying that the unit
// stopped answering, not a silent short reply.
#include "platform/serial_control.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace nimbrel {
namespace {

// A pseudo-terminal whose unit side (the master) the test can close.
class CablePair {
  public:
    CablePair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (!name) return;
        path_ = name;
        termios t{};
        if (::tcgetattr(master_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(master_, TCSANOW, &t);
        }
    }
    ~CablePair() { unplug(); }
    bool ok() const { return !path_.empty(); }
    const std::string& slavePath() const { return path_; }
    void unitSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void unplug() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string path_;
};

class DeviceSerialControlTest : public ::testing::Test {
  protected:
    DeviceSerialControlTest() {
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    // Opens COM1 on the pair's PC side as the download does before the handshake.
    std::unique_ptr<DeviceSerialControl> openedOn(const CablePair& pair, int replyLength) {
        DeviceBinding binding;
        binding.com1 = pair.slavePath();
        auto s = std::make_unique<DeviceSerialControl>(binding);
        s->setReplyLength(replyLength);
        s->setPortNumber(1);
        s->setBaudRate(9600);
        s->setDataBits(8);
        s->setS6(1);
        s->setPortOpen(1);
        return s;
    }

  private:
    static inline int argc_ = 1;
    static inline char name_[] = "serial_control_test";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(DeviceSerialControlTest, AReceiveTakesUpToTheReplyLengthAndKeepsTheRest) {
    CablePair pair;
    if (!pair.ok()) GTEST_SKIP() << "no pseudo-terminal";
    auto s = openedOn(pair, 4);
    pair.unitSends("ABCDEF");
    EXPECT_EQ(s->receive(), "ABCD");
    s->setReplyLength(2);
    EXPECT_EQ(s->receive(), "EF");
    s->setPortOpen(0);
}

TEST_F(DeviceSerialControlTest, ADeviceThatGoesAwayIsAnErrorNamingIt) {
    CablePair pair;
    if (!pair.ok()) GTEST_SKIP() << "no pseudo-terminal";
    auto s = openedOn(pair, 258);
    pair.unitSends("AB");
    pair.unplug();
    try {
        std::string got = s->receive();
        ADD_FAILURE() << "a receive on a vanished device returned " << got.size()
                      << " characters as if the unit had stopped sending";
    } catch (const SerialControlError& e) {
        EXPECT_NE(std::string(e.what()).find(pair.slavePath()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("COM1"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("The unit stopped answering", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(" of 258 characters"), std::string::npos);
    }
    s->setPortOpen(0);
}

// The download holds its device as the live link does: a second opener (a recording, another
// download) is refused with the device and the holder named; closed, the device is free again.
TEST_F(DeviceSerialControlTest, ASecondOpenerOfAHeldDeviceIsRefusedWithItsHolderNamed) {
    CablePair pair;
    if (!pair.ok()) GTEST_SKIP() << "no pseudo-terminal";
    auto first = openedOn(pair, 4);
    try {
        openedOn(pair, 4);
        ADD_FAILURE() << "a second download opened a held device";
    } catch (const SerialControlError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The serial port COM1 (" + pair.slavePath() + ") could not be opened: " +
                      pair.slavePath() + " is in use by another program (process " +
                      std::to_string(::getpid()) + "); a serial device has one user at a time");
    }
    pair.unitSends("ABCD");
    EXPECT_EQ(first->receive(), "ABCD");  // the holder still has the whole line
    first->setPortOpen(0);
    auto again = openedOn(pair, 2);
    again->setPortOpen(0);
}

}  // namespace
}  // namespace nimbrel
