#pragma once
// HTTP for the web tests: whole requests through libcurl, requests written byte for byte on a
// socket (for what a client library would mend: dot segments, oversized heads), and an event
// stream read until it has brought enough events. Loopback only.
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::test {

struct HttpReply {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline size_t appendBody(char* data, size_t size, size_t n, void* to) {
    static_cast<std::string*>(to)->append(data, size * n);
    return size * n;
}

inline size_t takeHeader(char* data, size_t size, size_t n, void* to) {
    std::string line(data, size * n);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' '))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(to))[name] = value;
    }
    return size * n;
}

// GET http://127.0.0.1:PORT`path` (the path sent as it is).
inline HttpReply httpGet(int port, const std::string& path, const char* method = "GET") {
    HttpReply r;
    CURL* c = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    if (std::string(method) == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &takeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

// A connected socket to 127.0.0.1:PORT, or -1.
inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `request` as it is and reads the answer until the server closes or 10 s pass; the
// status of its first line (0 for none).
inline long rawRequest(int port, const std::string& request, std::string* answer = nullptr) {
    const int fd = connectLoopback(port);
    if (fd < 0) return 0;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may refuse before the whole request is in
        sent += static_cast<size_t>(n);
    }
    std::string in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            if (in.find("\r\n\r\n") != std::string::npos &&
                in.find("Connection: close") == std::string::npos)
                break;  // a whole head on a connection kept open
            continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (answer) *answer = in;
    if (in.rfind("HTTP/1.", 0) != 0 || in.size() < 12) return 0;
    return std::stol(in.substr(9, 3));
}

// The data of the `state` events of /events (or `path`) until `enough` says so (given the
// events so far) or `seconds` pass; `meanwhile` runs between reads (it feeds the polls).
inline std::vector<std::string> readEvents(int port, std::function<bool(size_t)> enough,
                                           std::function<void()> meanwhile, double seconds = 20,
                                           const std::string& path = "/events") {
    std::vector<std::string> events;
    const int fd = connectLoopback(port);
    if (fd < 0) return events;
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
                                "text/event-stream\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string in, stream;  // what came, and the stream once out of its chunks
    bool headDone = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!enough(events.size()) && std::chrono::steady_clock::now() < end) {
        if (meanwhile) meanwhile();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        if (!headDone) {
            const size_t h = in.find("\r\n\r\n");
            if (h == std::string::npos) continue;
            in.erase(0, h + 4);
            headDone = true;
        }
        // Chunked transfer: a hexadecimal size line, the bytes, CR LF.
        for (;;) {
            const size_t line = in.find("\r\n");
            if (line == std::string::npos) break;
            const size_t size = std::stoul(in.substr(0, line), nullptr, 16);
            if (in.size() < line + 2 + size + 2) break;
            stream.append(in, line + 2, size);
            in.erase(0, line + 2 + size + 2);
        }
        for (size_t e; (e = stream.find("\n\n")) != std::string::npos;) {
            const std::string block = stream.substr(0, e);
            stream.erase(0, e + 2);
            const size_t ev = block.find("event: state\ndata: ");
            if (ev == std::string::npos) continue;
            const std::string data = block.substr(ev + 19);
            events.push_back(data.substr(0, data.find('\n')));
        }
    }
    ::close(fd);
    return events;
}

}  // namespace nimbrel::test
