#pragma once
// What the hub's tests share: a wait for a condition with a generous bound, a record, and a
// publisher that knows when the broker has each of its messages.
#include "service/archive.h"
#include "service/mqtt_record.h"

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace nimbrel::test {

// Polls for `done` (another process's work), within a generous bound.
template <class F> inline bool eventually(F done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A minute's record of the archive: its time, a temperature, the rest fixed.
inline ArchiveRow recordAt(std::int64_t time, double temperature) {
    ArchiveRow r;
    r.time = time;
    r.interval_s = 60;
    r.polls = 30;
    r.temperature_c = temperature;
    r.humidity_pct = 55;
    r.rain_flag = 0;
    r.source = "live";
    return r;
}

inline constexpr std::int64_t Now = 1767000000;

// A publisher of QoS 1 messages that knows when the broker has each.
class Publisher {
  public:
    explicit Publisher(int port) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
            ++static_cast<Publisher*>(self)->acknowledged_;
        });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~Publisher() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
    void record(const std::string& node, const ArchiveRow& r) {
        const std::string topic = "nimbrel/" + node + "/record", json = recordJson(r);
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(json.size()),
                          json.data(), 1, false);
        ++sent_;
    }
    // Any message: a state, an availability, an alarm's ON or OFF.
    void publish(const std::string& topic, const std::string& payload, bool retain = false) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain);
        ++sent_;
    }
    bool allAcknowledged() {
        return eventually([&] { return acknowledged_ >= sent_; });
    }

  private:
    mosquitto* client_;
    std::atomic<int> acknowledged_{0};
    int sent_ = 0;
};

}  // namespace nimbrel::test
