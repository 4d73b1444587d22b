/*
 * Opens a master and slave pair, makes the slave raw and carries the unit's bytes across. What
 * writeSome puts in at the master waits in the slave's input queue, which unread and dropUnread
 * reach through the slave descriptor held here.
 */
#include "unitsim/pseudo_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace nimbrel::unitsim {

PseudoTerminal::PseudoTerminal() {
    // Non-blocking, so that writeSome returns on a full queue instead of waiting for a reader.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                                 std::strerror(errno));
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // Saved because close may change errno. The master is closed by hand, as no destructor
        // runs for a constructor that throws.
        int err = errno;
        ::close(master_);
        throw std::runtime_error(std::string("cannot prepare the pseudo-terminal: ") +
                                 std::strerror(err));
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        int err = errno;
        ::close(master_);
        throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(err));
    }
    // Raw from the start, so that no byte of the stream is taken as a line end or a signal and
    // nothing the PC sends is echoed back to it.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem lines and CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(slave_, TCSANOW, &t);
}

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

int PseudoTerminal::unread() const {
    int n = 0;
    return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
}

void PseudoTerminal::dropUnread() {
    ::tcflush(slave_, TCIFLUSH);
}

size_t PseudoTerminal::writeSome(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(master_, p + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        // A full queue ends the loop: if 60 of 100 bytes fit, 60 is returned and the caller keeps
        // the rest.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return written;
}

}  // namespace nimbrel::unitsim
