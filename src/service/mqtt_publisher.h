#pragma once
// MQTT publishing of the live readings for home automation: a state message with the texts of
// the display, the availability topic, and Home Assistant's discovery configs. libmosquitto
// runs the connection on its own thread, so a slow or absent broker never holds up a poll: a
// poll only hands the message over.
#include "service/mqtt_record.h"
#include "service/publish_rules.h"
#include "station/poll_listener.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

namespace nimbrel {

class Clock;

// The environment variable the broker password comes from (never the command line).
inline constexpr const char* MqttPasswordVariable = "NIMBREL_MQTT_PASSWORD";

struct MqttOptions {
    std::string host;  // empty: no publishing
    int port = 1883;
    std::string topic;  // the prefix of PREFIX/state and PREFIX/status; empty: nimbrel/NODE
    std::string user;
    std::string password;   // from NIMBREL_MQTT_PASSWORD
    std::string cafile;     // TLS with this CA certificate file
    double interval = 10;   // seconds; at most one state message per interval
    std::string node;       // the discovery node id; empty: the host name
    bool imperial = false;  // discovery entities for the °F, mph and °F chill readings too
    std::int64_t recordInterval = 60;  // seconds; one PREFIX/record message per interval
};

// The host name as a node id: letters, digits, '_' and '-' kept, anything else '_'.
std::string mqttNodeId(const std::string& name);
// The topic prefix: the one given, else nimbrel/NODE, so stations on one broker keep apart.
std::string mqttTopic(const MqttOptions& options);

// The state message: the time of the poll (ISO 8601 with its UTC offset) and the readings as
// the display shows them, in their units, named as the CSV export's columns (rain_flag 1 or 0).
std::string stateJson(const LiveDisplay& display, const LocalTime& at);

// One retained discovery message.
struct MqttMessage {
    std::string topic;
    std::string payload;
};
// One config per reading, homeassistant/sensor/NODE/COLUMN/config (the rain flag a
// binary_sensor); the °F, mph and °F chill readings only with `imperial`.
std::vector<MqttMessage> discoveryConfigs(const MqttOptions& options);

// What the connection did, for standard error: each distinct state once.
// (in the order of LinkEvent)
enum class MqttLinkEvent { Connected, Refused, Lost };

class MqttPublisher : public PollListener {
  public:
    MqttPublisher(const MqttOptions& options, const Clock& clock, std::FILE* err);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets up the client and starts connecting in the background; false (with `error`) when
    // the client cannot be made (a CA file that cannot be read, say). A broker that is not there
    // yet is no error: the client keeps trying, 1 second at first, up to 60.
    bool start(std::string& error);
    // At most one state message per interval, with the values of this poll.
    void polled(const LiveDisplay& display, const LocalTime& at) override;
    // "offline" on the status topic, then a clean disconnect.
    void stop();

  private:
    void connect();  // the first connection, on connector_
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    void report(MqttLinkEvent event, const std::string& text);
    void publishRecord(const ArchiveRow& row);
    std::string statusTopic() const { return options_.topic + "/status"; }

    MqttOptions options_;
    const Clock& clock_;
    std::FILE* err_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
    std::atomic<bool> looping_{false};  // the client's own thread runs the connection
    std::thread connector_;
    std::mutex stopMutex_;
    std::condition_variable stopWanted_;
    int offlineMid_ = -1;  // the message id of the last "offline"
    bool offlineAcknowledged_ = false;
    bool stopping_ = false;
    IntervalGate stateGate_{options_.interval};
    std::mutex reportMutex_;
    LinkChangeReport linkReport_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> everConnected_{false};  // a broker answered once: a later loss is "lost"
    std::vector<MqttMessage> configs_;
    IntervalRecords records_{options_.recordInterval};
};

}  // namespace nimbrel
