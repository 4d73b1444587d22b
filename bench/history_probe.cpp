// /api/history of a year of one-minute rows from the station's web server over loopback, as the
// web page's year chart asks for it (6-hour steps), or with --rows every row, page after page
// of 5,000 by the answers' `next` links: prints the seconds from the first request to the last
// answer's last byte. With --body FILE the answers' bodies are written there as well.
//   history_probe ARCHIVE [--rows] [--body FILE]
#include "platform/clock.h"
#include "service/archive_history.h"
#include "service/station_service.h"
#include "service/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The answers' bytes, read into memory kept from call to call: grown while an answer does not
// fit, never cleared or shrunk, so the client's own work stays small beside the server's (every
// byte is still read).
struct AnswerBuffer {
    std::vector<char> bytes = std::vector<char>(std::size_t{1} << 23);
    std::size_t used = 0;
    std::string_view text() const { return {bytes.data(), used}; }
};

// The answer to GET path, in `answer`.
void get(int port, const std::string& path, AnswerBuffer& answer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        std::perror("write");
        std::exit(1);
    }
    answer.used = 0;
    for (;;) {
        if (answer.bytes.size() - answer.used < 65536) answer.bytes.resize(2 * answer.bytes.size());
        const ssize_t n =
            ::read(fd, answer.bytes.data() + answer.used, answer.bytes.size() - answer.used);
        if (n <= 0) break;
        answer.used += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    const char* archive = nullptr;
    const char* bodyPath = nullptr;
    bool rows = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--body") && i + 1 < argc)
            bodyPath = argv[++i];
        else
            archive = argv[i];
    }
    if (!archive) {
        std::fputs("usage: history_probe ARCHIVE [--rows] [--body FILE]\n", stderr);
        return 2;
    }
    setenv("TZ", "Europe/Berlin", 1);
    RealClock clock;
    StationMetrics metrics;
    ArchiveHistory history(archive);
    WebOptions options;
    options.port = 0;
    WebServer server(options, clock, metrics, &history);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "history_probe: %s\n", error.c_str());
        return 1;
    }
    std::string bodies;
    std::string path =
        rows ? "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z"
               "&limit=5000"
             : "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z"
               "&limit=5000&step=21600";
    AnswerBuffer buffer;
    const auto t0 = std::chrono::steady_clock::now();
    while (!path.empty()) {
        get(server.port(), path, buffer);
        const std::string_view answer = buffer.text();
        const size_t body = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) {
            std::fprintf(stderr, "history_probe: no answer: %.*s\n",
                         static_cast<int>(std::min<size_t>(answer.size(), 200)), answer.data());
            return 1;
        }
        if (bodyPath) bodies.append(answer.substr(body + 4));
        // The next page: the link after "next":, until it is null.
        path.clear();
        const size_t next = answer.rfind("\"next\":\"");
        if (next != std::string::npos && next > body) {
            const size_t start = next + 8, end = answer.find('"', start);
            path = answer.substr(start, end - start);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    server.stop();
    if (bodyPath) {
        std::FILE* f = std::fopen(bodyPath, "wb");
        std::fwrite(bodies.data(), 1, bodies.size(), f);
        std::fclose(f);
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
