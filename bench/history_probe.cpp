// /api/history of a year of one-minute rows, as the web page's year chart asks for it (6-hour
// steps), from the station's web server over loopback: prints the seconds from the request to
// the answer's last byte. With --body FILE the answer's body is written there as well.
//   history_probe ARCHIVE [--body FILE]
#include "platform/clock.h"
#include "service/archive_history.h"
#include "service/station_service.h"
#include "service/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string get(int port, const std::string& path) {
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
    std::string answer;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    if (argc != 2 && !(argc == 4 && !std::strcmp(argv[2], "--body"))) {
        std::fputs("usage: history_probe ARCHIVE [--body FILE]\n", stderr);
        return 2;
    }
    setenv("TZ", "Europe/Berlin", 1);
    RealClock clock;
    StationMetrics metrics;
    ArchiveHistory history(argv[1]);
    WebOptions options;
    options.port = 0;
    WebServer server(options, clock, metrics, &history);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "history_probe: %s\n", error.c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer =
        get(server.port(), "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z"
                           "&limit=5000&step=21600");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    server.stop();
    const size_t body = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) {
        std::fprintf(stderr, "history_probe: no answer: %.200s\n", answer.c_str());
        return 1;
    }
    if (argc == 4) {
        std::FILE* f = std::fopen(argv[3], "wb");
        std::fwrite(answer.data() + body + 4, 1, answer.size() - body - 4, f);
        std::fclose(f);
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
