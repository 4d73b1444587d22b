#pragma once
// MQTT publishing of the live readings for home automation: a state message with the channels
// of the poll's Sample, the availability topic, and Home Assistant's discovery configs, both
// from the channel table, and each interval's record (the archive's row) on PREFIX/record. The
// poll only puts its Sample in the publisher's queue; the publisher's worker (a ServiceWorker)
// makes the first connection and writes the states and records, and libmosquitto runs the
// connection on its own thread, so a slow or absent broker never holds up a poll.
#include "service/mqtt_record.h"
#include "service/publish_rules.h"
#include "service/sample_listener.h"
#include "service/service_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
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

// The state message: the time of the poll (ISO 8601 with its UTC offset) and the channels of
// the CSV export, in its order and named as its columns, as the display shows them: each
// number with the table's decimals ("22.0"), the percentages in their shortest form, rain_flag
// 1 or 0, null for none.
std::string stateJson(const Sample& sample);
// Which channels a state message and the discovery cover: the export's columns alone, or those
// and then the derived readings (dew point, tendency, ...), which is what the broker is sent.
enum class StateChannels { Measured, WithDerived };
std::string stateJson(const Sample& sample, StateChannels which);
// The derived readings of `values` as the state message writes them, each as ',"NAME":VALUE'
// in the table's order (a text channel's word as a string, null for none): what follows the
// measured ones.
std::string derivedStateJson(const ChannelValues& values);
// The same of a display's texts at a local time (the numbers the texts start with).
std::string stateJson(const LiveDisplay& display, const LocalTime& at);

// One retained discovery message.
struct MqttMessage {
    std::string topic;
    std::string payload;
};
// One config per channel of the state message, homeassistant/sensor/NODE/COLUMN/config (a
// flag a binary_sensor) with what the channel table tells Home Assistant; the imperial
// channels (°F, mph, °F chill) only with `imperial`.
std::vector<MqttMessage> discoveryConfigs(const MqttOptions& options,
                                          StateChannels which = StateChannels::Measured);

// What the connection did, for standard error: each distinct state once.
// (in the order of LinkEvent)
enum class MqttLinkEvent { Connected, Refused, Lost };

class MqttPublisher : public SampleListener {
  public:
    MqttPublisher(const MqttOptions& options, const Clock& clock, std::FILE* err);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Sets up the client and starts connecting in the background; false (with `error`) when
    // the client cannot be made (a CA file that cannot be read, say). A broker that is not there
    // yet is no error: the client keeps trying, 1 second at first, up to 60.
    bool start(std::string& error);
    // On the poll's thread: the sample goes into the worker's queue, which publishes at most
    // one state message per interval; the first poll after a stop says "online" again and its
    // state goes at once.
    void sampled(std::shared_ptr<const Sample> sample) override;
    // Nothing polls: "offline" on the status topic until the next poll.
    void pollingStopped() override;
    // "offline" on the status topic, then a clean disconnect.
    void stop();
    // A retained message of another service (the alarms'): sent now when connected and again
    // at every (re)connection, the last payload of each topic. Safe from any thread.
    void retain(const MqttMessage& message);
    // The topic prefix (PREFIX of PREFIX/state) and the discovery node id.
    const std::string& topic() const { return options_.topic; }
    std::string node() const;

  private:
    void connect();                           // the first connection, on the worker
    void publishState(const Sample& sample);  // on the worker
    void checkAnswered();                     // on the worker
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    void report(MqttLinkEvent event, const std::string& text);
    void publishRecord(const ArchiveRow& row);
    std::string statusTopic() const { return options_.topic + "/status"; }
    void publishStatus(mosquitto* m, bool online);

    MqttOptions options_;
    std::FILE* err_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
    std::atomic<bool> looping_{false};  // the client's own thread runs the connection
    std::mutex stopMutex_;
    std::condition_variable stopWanted_;
    int offlineMid_ = -1;  // the message id of the last "offline"
    bool offlineAcknowledged_ = false;
    bool stopping_ = false;
    IntervalGate stateGate_{options_.interval};
    // The worker's: when a broker that took the connection is said not to answer.
    std::chrono::steady_clock::time_point answerDue_{};
    bool awaitingAnswer_ = false;
    std::mutex reportMutex_;
    LinkChangeReport linkReport_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> pollingStopped_{false};  // "offline" since a stop, until the next poll
    std::atomic<bool> restarted_{false};       // polling came back: the state gate starts anew
    std::atomic<bool> everConnected_{false};   // a broker answered once: a later loss is "lost"
    std::vector<MqttMessage> configs_;
    std::mutex retainedMutex_;
    std::vector<MqttMessage> retained_;
    bool retainedSent_ = false;  // this connection has sent retained_ (under retainedMutex_)
    IntervalRecords records_{options_.recordInterval};  // on the worker
    ServiceWorker<Sample> worker_;                      // last: it ends first
};

// A service that publishes to a broker: the alarms publish through its publisher.
class MqttProvider {
  public:
    virtual ~MqttProvider() = default;
    virtual MqttPublisher* mqttPublisher() = 0;
};

}  // namespace nimbrel
