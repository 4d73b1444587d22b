#pragma once
// Raw HTTP for the web server's network tests: connections from a chosen loopback address of
// either family, one request written as it is and its answer read, and a server on a free port.
#include "service/station_service.h"
#include "service/web_server.h"
#include "support/fake_clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace nimbrel::test {

// A connection to `to`:PORT from the address `from` (any family), or -1.
inline int connectTo(const std::string& to, int port, const std::string& from = "") {
    sockaddr_storage a{}, b{};
    socklen_t n = 0;
    auto fill = [](const std::string& ip, int p, sockaddr_storage& s) -> socklen_t {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
        if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(p));
            return sizeof(sockaddr_in);
        }
        if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(p));
            return sizeof(sockaddr_in6);
        }
        return 0;
    };
    n = fill(to, port, a);
    if (!n) return -1;
    const int fd = ::socket(a.ss_family, SOCK_STREAM, 0);
    if (!from.empty()) {
        const socklen_t m = fill(from, 0, b);
        if (!m || ::bind(fd, reinterpret_cast<sockaddr*>(&b), m) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), n) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Answer {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;
    bool closed = false;  // the server closed the connection
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends `request` on `fd` and reads one answer: its head, and its body as long as the head says
// (or until the server closes); waits at most 10 s.
inline Answer talk(int fd, const std::string& request) {
    Answer a;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t head = std::string::npos, length = std::string::npos;
    while (std::chrono::steady_clock::now() < end) {
        if (head != std::string::npos && length != std::string::npos &&
            a.raw.size() >= head + 4 + length)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            a.closed = true;
            break;
        }
        a.raw.append(buf, static_cast<size_t>(n));
        if (head == std::string::npos && (head = a.raw.find("\r\n\r\n")) != std::string::npos) {
            size_t at = a.raw.find("\r\n") + 2;
            while (at < head) {
                const size_t eol = a.raw.find("\r\n", at);
                const std::string line = a.raw.substr(at, eol - at);
                const size_t colon = line.find(':');
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                a.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
                at = eol + 2;
            }
            const std::string cl = a.header("content-length");
            if (!cl.empty()) length = std::stoul(cl);
        }
    }
    if (a.raw.rfind("HTTP/1.", 0) == 0 && a.raw.size() >= 12)
        a.status = std::stol(a.raw.substr(9, 3));
    if (head != std::string::npos) a.body = a.raw.substr(head + 4);
    return a;
}

inline Answer ask(const std::string& to, int port, const std::string& request) {
    const int fd = connectTo(to, port);
    if (fd < 0) return {};
    Answer a = talk(fd, request);
    ::close(fd);
    return a;
}

inline std::string get(const std::string& path, const std::string& host = "127.0.0.1",
                       const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
}

inline bool hasIpv6() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct Server {
    explicit Server(WebOptions o) {
        o.port = 0;
        server = std::make_unique<WebServer>(o, clock, metrics, nullptr);
        ok = server->start(error);
        port = server->port();
    }
    FakeClock clock;
    StationMetrics metrics;
    std::unique_ptr<WebServer> server;
    std::string error;
    bool ok = false;
    int port = 0;
};

}  // namespace nimbrel::test
