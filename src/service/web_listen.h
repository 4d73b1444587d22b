#pragma once
// The web server's listening sockets, made by the program and handed to the library: IPv4, IPv6
// only, or for [::] both families (as 0.0.0.0 takes every IPv4 network), with a long backlog.
#include <string>

namespace nimbrel {

struct Listener {
    int fd = -1;
    bool ipv6 = false;
    bool any = false;   // [::]: IPv4 too
    std::string shown;  // "127.0.0.1:8080", "[::1]:8080"
    int port = 0;       // the one bound (the one chosen when asked for 0)
    int failure = 0;    // errno when it could not be had
};

// A socket listening on `address` (a numeric address or a name) and `port`; false with `error`
// (one line) and `failure` set when it cannot be had.
bool openListener(const std::string& address, int port, Listener& out, std::string& error);

}  // namespace nimbrel
