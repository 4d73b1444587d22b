#include "service/web_listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel {

namespace {

int portOf(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace

bool openListener(const std::string& address, int port, Listener& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "http: cannot use the address " + address + ": " + ::gai_strerror(rc);
        out.failure = EADDRNOTAVAIL;
        return false;
    }
    sockaddr_storage bound{};
    const socklen_t length = found->ai_addrlen;
    std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    out.ipv6 = bound.ss_family == AF_INET6;
    // [::] takes IPv4 too, as 0.0.0.0 would: every network, whichever family it speaks.
    out.any =
        out.ipv6 && IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr);
    out.shown = (out.ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    const int fd = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    out.failure = errno;
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (out.ipv6) {
            const int only = out.any ? 0 : 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        // A long backlog: a burst of connections waits for the accept instead of being lost.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), length) == 0 &&
            ::listen(fd, 1024) == 0) {
            out.fd = fd;
            out.port = portOf(fd);
            return true;
        }
        out.failure = errno;
        ::close(fd);
    }
    error = "http: cannot listen on " + out.shown + ": " + std::strerror(out.failure);
    return false;
}

}  // namespace nimbrel
