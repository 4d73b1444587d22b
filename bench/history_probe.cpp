// /api/history of a year of one-minute rows from the station's web server over loopback, as the
// web page's year chart asks for it (6-hour steps), or with --rows every row, page after page
// of 5,000 by the answers' `next` links: prints the seconds from the first request to the last
// answer's last byte. With --body FILE the answers' bodies are written there as well, with
// --answers FILE the whole answers (status line, headers and body); --gzip asks for gzip. One
// connection serves every page, kept open as a browser keeps it.
//   history_probe ARCHIVE [--rows] [--gzip] [--body FILE] [--answers FILE]
#include "platform/clock.h"
#include "service/archive_history.h"
#include "service/station_service.h"
#include "service/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the client keeps of an answer: its first bytes (the status line and the headers) and its
// last (the next link), and with `whole` every byte. Every byte is read from the socket, in
// pieces into one small buffer that stays in the cache: the figure is the server's time, not
// the client's copying of a year of rows into memory of its own.
struct Answer {
    static constexpr std::size_t Kept = 1 << 16, Piece = 1 << 18;
    std::string head, tail;
    std::string* whole = nullptr;
    std::size_t size = 0;

    void take(const char* bytes, std::size_t n) {
        if (head.size() < Kept) head.append(bytes, std::min(n, Kept - head.size()));
        if (n >= Kept) {
            tail.assign(bytes + n - Kept, Kept);
        } else {
            tail.append(bytes, n);
            if (tail.size() > Kept) tail.erase(0, tail.size() - Kept);
        }
        if (whole) whole->append(bytes, n);
        size += n;
    }
};

// The connection to the server, kept from page to page as a browser keeps it.
class Connection {
  public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The answer to GET path: read to the end its Content-Length gives.
    void get(const std::string& path, bool gzip, Answer& answer) {
        if (fd_ < 0) open();
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
        if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            std::perror("write");
            std::exit(1);
        }
        answer.head.clear();
        answer.tail.clear();
        answer.size = 0;
        std::size_t whole = 0;  // the answer's length, once its head is in
        while (whole == 0 || answer.size < whole) {
            const ssize_t n = ::read(fd_, piece_.data(), piece_.size());
            if (n <= 0) break;
            answer.take(piece_.data(), static_cast<size_t>(n));
            if (whole == 0) whole = lengthOf(answer.head);
        }
        // An answer that asks to close the connection, or one cut short, ends it.
        if (whole == 0 || answer.size != whole ||
            answer.head.find("\r\nConnection: close") != std::string::npos) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    void open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("connect");
            std::exit(1);
        }
    }

    // The head and body's length of an answer whose head is in `head`; 0 while it is not.
    static std::size_t lengthOf(const std::string& head) {
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) return 0;
        std::string lower = head.substr(0, end);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\ncontent-length:");
        const std::size_t body =
            at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        return end + 4 + body;
    }

    int port_;
    int fd_ = -1;
    std::vector<char> piece_ = std::vector<char>(Answer::Piece);
};

void write(const char* path, const std::string& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "history_probe: cannot write %s\n", path);
        std::exit(1);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbrel;
    const char* archive = nullptr;
    const char* bodyPath = nullptr;
    const char* answersPath = nullptr;
    bool rows = false, gzip = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--gzip"))
            gzip = true;
        else if (!std::strcmp(argv[i], "--body") && i + 1 < argc)
            bodyPath = argv[++i];
        else if (!std::strcmp(argv[i], "--answers") && i + 1 < argc)
            answersPath = argv[++i];
        else
            archive = argv[i];
    }
    if (!archive) {
        std::fputs("usage: history_probe ARCHIVE [--rows] [--gzip] [--body FILE] "
                   "[--answers FILE]\n",
                   stderr);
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
    std::string bodies, answers, whole;
    std::string path =
        rows ? "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z"
               "&limit=5000"
             : "/api/history?from=2004-12-31T00%3A00%3A00Z&to=2006-01-01T00%3A00%3A00Z"
               "&limit=5000&step=21600";
    Answer answer;
    if (bodyPath || answersPath) answer.whole = &whole;
    Connection connection(server.port());
    const auto t0 = std::chrono::steady_clock::now();
    while (!path.empty()) {
        whole.clear();
        connection.get(path, gzip, answer);
        const size_t body = answer.head.find("\r\n\r\n");
        if (answer.head.rfind("HTTP/1.1 200", 0) != 0 || body == std::string::npos) {
            std::fprintf(stderr, "history_probe: no answer: %.200s\n", answer.head.c_str());
            return 1;
        }
        if (bodyPath) bodies.append(whole, body + 4);
        if (answersPath) answers += whole;
        // The next page: the link after "next":, until it is null (a gzip body is not looked
        // into: its first page is the only one asked for).
        path.clear();
        const std::string& tail = answer.tail;
        const size_t next = tail.rfind("\"next\":\"");
        const size_t bodyInTail =
            answer.size - tail.size() <= body + 4 ? body + 4 - (answer.size - tail.size()) : 0;
        if (!gzip && next != std::string::npos && next >= bodyInTail) {
            const size_t start = next + 8, end = tail.find('"', start);
            path = tail.substr(start, end - start);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    server.stop();
    if (bodyPath) write(bodyPath, bodies);
    if (answersPath) write(answersPath, answers);
    std::printf("%.6f\n", seconds);
    return 0;
}
