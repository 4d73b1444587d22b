#pragma once
// A pseudo-terminal for the serial port's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

// A pseudo-terminal standing in for a cable: the test writes to the master as the unit would,
// and keeps a slave descriptor of its own to look at the line settings.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        closeMaster();
    }
    void closeMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    void send(const std::vector<int>& bytes) {
        std::string data;
        for (int b : bytes)
            data += static_cast<char>(b);
        ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::tcdrain(master);
    }
    // True when the PC side has written anything towards the unit.
    bool unitReceivedSomething() {
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    // Waits (bounded) until the slave holds `count` bytes nobody has read: the kernel passes
    // what the master wrote on a moment later.
    bool queued(int count) const {
        int n = 0;
        for (int i = 0; i < 2000; ++i) {
            if (::ioctl(slave, FIONREAD, &n) == 0 && n >= count) return true;
            ::poll(nullptr, 0, 1);
        }
        return false;
    }
    termios line() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

}  // namespace nimbrel::test
