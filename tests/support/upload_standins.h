#pragma once
// Stand-ins for the weather networks on free ports of 127.0.0.1, each run by a thread of the
// test: an HTTP server that records each request and answers as the test says (the upload
// protocol's "success", another status, no answer until released, a closed connection), and an
// APRS-IS server that greets, records the login line and the report, and answers the login
// or refuses it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel::test {

// How a stand-in answers the next connections.
enum class StandInMode {
    Answer,  // as the service does
    Hold,    // takes the connection and says nothing until release() (or its end)
    Close,   // closes the connection without a word (the HTTP one after reading the request)
    Refuse,  // refuses the key or the login
};

// A listening socket on a free port of 127.0.0.1 and the thread that serves its connections, one
// at a time.
class LoopbackServer {
  public:
    LoopbackServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::pipe(stopPipe_) != 0) port_ = 0;
    }
    virtual ~LoopbackServer() { end(); }

    int port() const { return port_; }
    void setMode(StandInMode mode) {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = mode;
    }
    // Lets held connections go on.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

  protected:
    void begin() {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    // Derived classes call it in their destructor, before their members go.
    void end() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], "x", 1);
        thread_.join();
        ::close(listen_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }
    virtual void serve(int fd, StandInMode mode) = 0;

    // Waits for release() or the end; true when released.
    bool held() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return released_ || ending_; });
        return !ending_;
    }
    // A line from the connection (without CR LF); false at its end or the server's.
    // `crlf`, when given, tells whether it ended with CR LF.
    bool readLine(int fd, std::string& buffer, std::string& line, bool* crlf = nullptr) {
        for (;;) {
            const size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                if (crlf) *crlf = !line.empty() && line.back() == '\r';
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer.erase(0, end + 1);
                return true;
            }
            if (!readable(fd)) return false;
            char buf[1024];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            buffer.append(buf, static_cast<size_t>(n));
        }
    }
    static void sendAll(int fd, const std::string& text) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Waits until the peer closes its side (or the server ends).
    void awaitClose(int fd) {
        char buf[256];
        while (readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }

    mutable std::mutex mutex_;

  private:
    bool readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) return false;
            if (fds[1].revents) return false;
            if (fds[0].revents) return true;
        }
    }
    void acceptLoop() {
        for (;;) {
            if (!readable(listen_)) return;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            StandInMode mode;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
                mode = mode_;
            }
            serve(fd, mode);
            ::close(fd);
        }
    }

    int listen_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::condition_variable changed_;
    StandInMode mode_ = StandInMode::Answer;
    bool released_ = false;
    bool ending_ = false;
    int connections_ = 0;
};

// The upload protocol's server: GET requests, "success" for each.
class HttpStandIn : public LoopbackServer {
  public:
    HttpStandIn() { begin(); }
    ~HttpStandIn() override { end(); }

    std::string url(const std::string& path = "/weatherstation/updateweatherstation.php") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    // The request lines received ("GET /path?query HTTP/1.1").
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // What the Answer mode sends: a status and a body.
    void setAnswer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
        endless_ = 0;
    }
    // An answer of "success" and then `bytes` more, sent as long as the client reads; with its
    // length in the header or without (to the connection's end).
    void setLongAnswer(std::uint64_t bytes, bool lengthKnown) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = 200;
        body_ = "success\n";
        endless_ = bytes;
        lengthKnown_ = lengthKnown;
    }
    // The bytes of the answers' bodies the stand-in got sent, so far.
    std::uint64_t bodyBytesSent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodySent_;
    }

  protected:
    void serve(int fd, StandInMode mode) override {
        std::string buffer, line, request;
        if (!readLine(fd, buffer, request)) return;
        while (readLine(fd, buffer, line) && !line.empty()) {
        }
        int status;
        std::string body;
        std::uint64_t endless;
        bool lengthKnown;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            status = status_;
            body = body_;
            endless = endless_;
            lengthKnown = lengthKnown_;
        }
        if (mode == StandInMode::Close) return;
        if (mode == StandInMode::Hold && !held()) return;
        if (mode == StandInMode::Refuse) {
            status = 401;
            body = "unauthorized\n";
        }
        if (endless > 0) return sendLong(fd, body, endless, lengthKnown);
        sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\n" +
                        "Content-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
        countSent(body.size());
    }

  private:
    void countSent(std::uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        bodySent_ += n;
    }
    void sendLong(int fd, const std::string& start, std::uint64_t more, bool lengthKnown) {
        std::string head = "HTTP/1.1 200 X\r\nContent-Type: text/plain\r\n";
        if (lengthKnown) head += "Content-Length: " + std::to_string(start.size() + more) + "\r\n";
        sendAll(fd, head + "Connection: close\r\n\r\n" + start);
        countSent(start.size());
        const std::string chunk(16384, 'x');
        while (more > 0) {
            const size_t n = static_cast<size_t>(std::min<std::uint64_t>(more, chunk.size()));
            const ssize_t sent = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
            if (sent <= 0) return;  // the client has gone
            countSent(static_cast<std::uint64_t>(sent));
            more -= static_cast<std::uint64_t>(sent);
        }
    }

    std::vector<std::string> requests_;
    int status_ = 200;
    std::string body_ = "success\n";
    std::uint64_t endless_ = 0;
    bool lengthKnown_ = true;
    std::uint64_t bodySent_ = 0;
};

// An APRS-IS server as a CWOP station meets it.
class AprsStandIn : public LoopbackServer {
  public:
    struct Exchange {
        std::string login;   // the login line, without CR LF
        std::string packet;  // the report, without CR LF; empty when none came
        bool crlf = false;   // both lines ended with CR LF
    };
    AprsStandIn() { begin(); }
    ~AprsStandIn() override { end(); }

    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    std::vector<Exchange> exchanges() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return exchanges_;
    }

  protected:
    void serve(int fd, StandInMode mode) override {
        if (mode == StandInMode::Hold && !held()) return;
        sendAll(fd, "# aprsc 2.1.14-g5e22b37 stand-in\r\n");
        std::string buffer, line;
        Exchange e;
        if (!readLine(fd, buffer, e.login, &e.crlf)) return;
        record(e);
        if (mode == StandInMode::Close) return;
        const std::string call = e.login.substr(5, e.login.find(' ', 5) - 5);
        if (mode == StandInMode::Refuse) {
            sendAll(fd, "# logresp " + call + " invalid, server STANDIN\r\n");
            awaitClose(fd);
            return;
        }
        sendAll(fd, "# logresp " + call + " unverified, server STANDIN\r\n");
        bool crlf = false;
        if (readLine(fd, buffer, e.packet, &crlf)) {
            e.crlf = e.crlf && crlf;
            record(e, true);
        }
        awaitClose(fd);
    }

  private:
    void record(const Exchange& e, bool update = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (update && !exchanges_.empty()) {
            exchanges_.back() = e;
        } else {
            exchanges_.push_back(e);
        }
    }
    std::vector<Exchange> exchanges_;
};

}  // namespace nimbrel::test
