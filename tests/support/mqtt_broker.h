#pragma once
// Debian's mosquitto broker on a free port of 127.0.0.1 for the tests, and a subscriber to all
// its topics (libmosquitto) that keeps every message it receives.
#include "support/child_process.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace nimbrel::test {

inline constexpr const char* MosquittoPath = "/usr/sbin/mosquitto";

// A port nobody listens on just now.
inline int freeLocalPort() {
    // The address keeps port 0, so bind lets the system choose one and getsockname tells which.
    // Closing the socket gives the port up again for the broker to take. When either call fails
    // the result is 0, which available() turns into false.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool accepting(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class Broker {
  public:
    // `users`: "name:password" pairs; with any, anonymous clients are refused.
    explicit Broker(const std::filesystem::path& folder, std::vector<std::string> users = {})
        : folder_(folder), port_(freeLocalPort()) {
        std::ofstream conf(folder_ / "mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\npersistence false\n";
        // Started as root the broker would switch to its own user, who cannot read this folder.
        if (const passwd* pw = ::getpwuid(::getuid())) conf << "user " << pw->pw_name << "\n";
        if (users.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            conf << "allow_anonymous false\npassword_file " << (folder_ / "passwords").string()
                 << "\n";
            std::ofstream(folder_ / "passwords");
            for (const std::string& u : users) {
                const auto colon = u.find(':');
                Child::start({"/usr/bin/mosquitto_passwd", "-b", (folder_ / "passwords").string(),
                              u.substr(0, colon), u.substr(colon + 1)})
                    .wait();
            }
        }
    }
    // A second listener on another free port that speaks TLS with these files; returns its port.
    int addTlsListener(const std::filesystem::path& ca, const std::filesystem::path& cert,
                       const std::filesystem::path& key) {
        const int port = freeLocalPort();
        std::ofstream conf(folder_ / "mosquitto.conf", std::ios::app);
        conf << "listener " << port << " 127.0.0.1\ncafile " << ca.string() << "\ncertfile "
             << cert.string() << "\nkeyfile " << key.string() << "\n";
        tlsPort_ = port;
        return port;
    }
    // No bound on the messages held for a slow or absent client (mosquitto drops past 1,000 by
    // default), as the hub's broker is set up: a burst of records all reaches the hub.
    void keepEveryQueuedMessage() {
        std::ofstream(folder_ / "mosquitto.conf", std::ios::app) << "max_queued_messages 0\n";
    }
    bool available() const { return ::access(MosquittoPath, X_OK) == 0 && port_ > 0; }
    bool start() {
        broker_ = Child::start({MosquittoPath, "-c", (folder_ / "mosquitto.conf").string()});
        for (int i = 0; i < 500; ++i) {
            if (accepting(port_) && (tlsPort_ == 0 || accepting(tlsPort_))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void kill() { broker_.stop(); }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    std::filesystem::path folder_;
    int port_;
    int tlsPort_ = 0;
    Child broker_;
};

struct Received {
    std::string topic, payload;
    bool retained;
    // When the callback ran here, not when the message was published.
    std::chrono::steady_clock::time_point at;
};

class Subscriber {
  public:
    explicit Subscriber(int port) {
        mosquitto_lib_init();
        // A null id with a clean session lets the library make up an id of its own; `this` comes
        // back to the callbacks as their second argument.
        client_ = mosquitto_new(nullptr, true, this);
        // Subscribing here, not once after connecting, renews the subscription after a reconnect,
        // as a clean session does not keep it.
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard<std::mutex> lock(s->mutex_);
                s->messages_.push_back({msg->topic,
                                        std::string(static_cast<const char*>(msg->payload),
                                                    static_cast<size_t>(msg->payloadlen)),
                                        msg->retain, std::chrono::steady_clock::now()});
            });
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        // Returns before the connection is made, so a test must allow time before it counts on the
        // subscription.
        mosquitto_connect_async(client_, "127.0.0.1", port, 10);
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        // The network thread has to be finished before the client is destroyed, as its callback
        // also writes to this object's members.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
    std::vector<Received> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Messages on `topic` received so far (all when `topic` is empty).
    std::vector<Received> on(const std::string& topic) {
        std::vector<Received> r;
        for (const Received& m : messages())
            if (m.topic == topic) r.push_back(m);
        return r;
    }
    // Compares from the start of the topic and not by levels: "a/b" counts both "a/b/c" and
    // "a/bc", and an empty prefix counts everything.
    size_t count(const std::string& prefix) {
        size_t n = 0;
        for (const Received& m : messages())
            if (m.topic.rfind(prefix, 0) == 0) ++n;
        return n;
    }

  private:
    mosquitto* client_;
    std::mutex mutex_;
    std::vector<Received> messages_;
};

}  // namespace nimbrel::test
