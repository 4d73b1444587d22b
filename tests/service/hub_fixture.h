#pragma once
// What the hub's tests share: a publisher that knows when the broker has each of its messages.
#include "service/archive.h"
#include "service/mqtt_record.h"
#include "support/eventually.h"

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace nimbrel::test {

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
        return eventually([&] { return acknowledged_ >= sent_; }, 60);
    }

  private:
    mosquitto* client_;
    std::atomic<int> acknowledged_{0};
    int sent_ = 0;
};

}  // namespace nimbrel::test
