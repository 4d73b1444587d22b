#include "service/mqtt_publisher.h"

#include "logdata/export_time.h"
#include "platform/clock.h"
#include "station/readings.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel {

namespace {
// How long a broker that took the connection may leave it unanswered before it is said to be
// not answering.
constexpr double NotAnsweringSeconds = 3;

// HOST:PORT as the messages say it, an IPv6 address in its brackets ([::1]:1883).
std::string addressText(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
}  // namespace

namespace {

// The readings of the state message, named and ordered as the CSV export's columns: the text
// of the display each number comes from, and what Home Assistant is told of it.
struct Reading {
    const char* key;  // the CSV column
    const char* name;
    std::string LiveDisplay::*text;  // nullptr: the rain flag
    const char* unit;
    const char* deviceClass;  // nullptr: none fits
    const char* stateClass;
    bool imperial;  // a conversion Home Assistant makes itself: an entity only when asked
};

const Reading Published[] = {
    {"humidity_pct", "Humidity", &LiveDisplay::HumidQty, "%", "humidity", "measurement", false},
    {"soil_pct", "Soil moisture", &LiveDisplay::SoilQty, "%", "moisture", "measurement", false},
    {"light_pct", "Light", &LiveDisplay::LightQty, "%", nullptr, "measurement", false},
    {"water_pct", "Water", &LiveDisplay::WaterQty, "%", "moisture", "measurement", false},
    {"temperature_c", "Temperature", &LiveDisplay::TempQtyC0, "°C", "temperature", "measurement",
     false},
    {"temperature_f", "Temperature (F)", &LiveDisplay::TempQtyF0, "°F", "temperature",
     "measurement", true},
    {"pressure_mb", "Pressure", &LiveDisplay::BaromQty, "mbar", "pressure", "measurement", false},
    {"wind_kph", "Wind speed", &LiveDisplay::WindQtyK0, "km/h", "wind_speed", "measurement", false},
    {"wind_mph", "Wind speed (mph)", &LiveDisplay::WindQtyM0, "mph", "wind_speed", "measurement",
     true},
    {"wind_direction_deg", "Wind direction", &LiveDisplay::Degrees, "°", "wind_direction",
     "measurement_angle", false},
    {"beaufort", "Beaufort force", &LiveDisplay::ForceW, nullptr, nullptr, "measurement", false},
    {"chill_c", "Wind chill", &LiveDisplay::TempQtyC1, "°C", "temperature", "measurement", false},
    {"chill_f", "Wind chill (F)", &LiveDisplay::TempQtyF1, "°F", "temperature", "measurement",
     true},
    {"rain_flag", "Rain", nullptr, nullptr, "moisture", nullptr, false},
};
static_assert(std::size(Published) == ReadingColumns.size());

// The number a display text starts with ("22.0C" gives 22.0), as JSON; null when it has none.
std::string jsonNumber(const std::string& text) {
    const std::string n = displayNumberText(text);
    return n.empty() ? "null" : n;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "nimbrel";
    return buf;
}

}  // namespace

std::string mqttNodeId(const std::string& name) {
    std::string id;
    for (unsigned char c : name)
        id += std::isalnum(c) || c == '_' || c == '-' ? static_cast<char>(c) : '_';
    return id.empty() ? "nimbrel" : id;
}

std::string mqttTopic(const MqttOptions& options) {
    if (!options.topic.empty()) return options.topic;
    return "nimbrel/" + mqttNodeId(options.node.empty() ? hostName() : options.node);
}

std::string stateJson(const LiveDisplay& display, const LocalTime& at) {
    std::string json = "{\"time\":" + jsonString(isoTimeText(at));
    for (const Reading& r : Published)
        json += ",\"" + std::string(r.key) + "\":" +
                (r.text                    ? jsonNumber(display.*r.text)
                 : display.Picture1Visible ? "1"
                                           : "0");
    return json + "}";
}

std::vector<MqttMessage> discoveryConfigs(const MqttOptions& options) {
    const std::string node = mqttNodeId(options.node.empty() ? hostName() : options.node);
    const std::string topic = mqttTopic(options);
    const std::string device = "{\"identifiers\":[" + jsonString("nimbrel_" + node) +
                               "],\"name\":" + jsonString("Nimbrel " + node) +
                               ",\"manufacturer\":\"Nimbrel\",\"model\":\"Weather sensor unit\"}";
    std::vector<MqttMessage> configs;
    for (const Reading& r : Published) {
        if (r.imperial && !options.imperial) continue;
        // The rain flag is on or off: a binary sensor.
        const std::string component = r.text ? "sensor" : "binary_sensor";
        const std::string value =
            r.text ? "{{ value_json." + std::string(r.key) + " }}"
                   : "{{ 'ON' if value_json." + std::string(r.key) + " == 1 else 'OFF' }}";
        std::string c =
            "{\"name\":" + jsonString(r.name) + ",\"unique_id\":" + jsonString(node + "_" + r.key) +
            ",\"default_entity_id\":" + jsonString(component + ".nimbrel_" + node + "_" + r.key) +
            ",\"state_topic\":" + jsonString(topic + "/state") +
            ",\"value_template\":" + jsonString(value);
        if (r.unit) c += ",\"unit_of_measurement\":" + jsonString(r.unit);
        if (r.deviceClass) c += ",\"device_class\":" + jsonString(r.deviceClass);
        if (r.stateClass) c += ",\"state_class\":" + jsonString(r.stateClass);
        c += ",\"availability_topic\":" + jsonString(topic + "/status") +
             ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"";
        c += ",\"device\":" + device + "}";
        configs.push_back({"homeassistant/" + component + "/" + node + "/" + r.key + "/config", c});
    }
    return configs;
}

MqttPublisher::MqttPublisher(const MqttOptions& options, const Clock& clock, std::FILE* err)
    : options_(options), clock_(clock), err_(err), configs_(discoveryConfigs(options)) {
    options_.topic = mqttTopic(options);
}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_) mosquitto_destroy(client_);
}

bool MqttPublisher::start(std::string& error) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
    // The broker's acknowledgement of "offline", which the stop waits for before it disconnects.
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
        auto* p = static_cast<MqttPublisher*>(self);
        std::lock_guard<std::mutex> lock(p->stopMutex_);
        if (mid == p->offlineMid_) p->offlineAcknowledged_ = true;
        p->stopWanted_.notify_all();
    });
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
    // The library's own errors (a TLS certificate that does not verify, say) are the only word
    // of some failed connections.
    mosquitto_log_callback_set(client_, [](mosquitto*, void* self, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text) return;
        auto* p = static_cast<MqttPublisher*>(self);
        p->report(MqttLinkEvent::Lost, "mqtt: " + addressText(p->options_.host, p->options_.port) +
                                           ": " + text + "; trying again");
    });
    const std::string offline = "offline";
    mosquitto_will_set(client_, statusTopic().c_str(), static_cast<int>(offline.size()),
                       offline.data(), 1, true);
    if (!options_.user.empty())
        mosquitto_username_pw_set(client_, options_.user.c_str(),
                                  options_.password.empty() ? nullptr : options_.password.c_str());
    if (!options_.cafile.empty()) {
        // Said as what is wrong with the file: the library says only "invalid arguments".
        struct stat st {};
        if (::stat(options_.cafile.c_str(), &st) != 0) {
            error = "the CA file " + options_.cafile +
                    (errno == ENOENT ? std::string(" does not exist")
                                     : std::string(" cannot be read: ") + std::strerror(errno));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "the CA file " + options_.cafile + " is not a plain file";
            return false;
        }
        if (::access(options_.cafile.c_str(), R_OK) != 0) {
            error = "the CA file " + options_.cafile + " cannot be read: " + std::strerror(errno);
            return false;
        }
        int rc =
            mosquitto_tls_set(client_, options_.cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file " + options_.cafile + ": " + mosquitto_strerror(rc);
            return false;
        }
    }
    // Reconnects wait 1 s at first, doubling up to 60 s.
    mosquitto_reconnect_delay_set(client_, 1, 60, true);
    running_ = true;
    connector_ = std::thread([this] { connect(); });
    return true;
}

void MqttPublisher::connect() {
    // Until the first connection the client's own thread does not try again by itself (a broker
    // not there yet, a name the network cannot resolve yet: a station starting before its
    // network), so this thread does, with the same growing delay. The recording runs meanwhile.
    for (double delay = 1;; delay = std::min(delay * 2, 60.0)) {
        int rc = mosquitto_connect_async(client_, options_.host.c_str(), options_.port, 30);
        if (rc == MOSQ_ERR_SUCCESS) break;
        report(MqttLinkEvent::Lost,
               "mqtt: no broker at " + addressText(options_.host, options_.port) + " yet (" +
                   (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)) +
                   "); trying again");
        std::unique_lock<std::mutex> lock(stopMutex_);
        if (stopWanted_.wait_for(lock, std::chrono::duration<double>(delay),
                                 [this] { return stopping_; }))
            return;
    }
    if (mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS) looping_ = true;
    // A broker that takes the connection and never answers it would say nothing until the
    // keep-alive runs out: after a few seconds without a reply it is said to be not answering.
    std::unique_lock<std::mutex> lock(stopMutex_);
    if (stopWanted_.wait_for(lock, std::chrono::duration<double>(NotAnsweringSeconds),
                             [this] { return stopping_; }))
        return;
    lock.unlock();
    std::lock_guard<std::mutex> reported(reportMutex_);
    if (linkReport_.anySeen()) return;  // connected, refused, or a failure that said why
    linkReport_.news(LinkEvent::Lost);
    std::fprintf(err_, "mqtt: the broker at %s is not answering; trying again\n",
                 addressText(options_.host, options_.port).c_str());
    std::fflush(err_);
}

void MqttPublisher::report(MqttLinkEvent event, const std::string& text) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    const bool news = linkReport_.news(static_cast<LinkEvent>(event));
    connected_ = linkReport_.connected();
    if (!news) return;
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
}

void MqttPublisher::onConnect(mosquitto* m, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    const std::string where = addressText(p->options_.host, p->options_.port);
    if (rc != 0) {
        p->report(MqttLinkEvent::Refused,
                  "mqtt: the broker at " + where + " refused the connection: " +
                      mosquitto_connack_string(rc) + "; the recording goes on without it");
        return;
    }
    p->everConnected_ = true;
    p->report(MqttLinkEvent::Connected, "mqtt: connected to " + where);
    const std::string online = "online";
    mosquitto_publish(m, nullptr, p->statusTopic().c_str(), static_cast<int>(online.size()),
                      online.data(), 1, true);
    for (const MqttMessage& c : p->configs_)
        mosquitto_publish(m, nullptr, c.topic.c_str(), static_cast<int>(c.payload.size()),
                          c.payload.data(), 1, true);
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc == 0) return;  // our own clean end
    const std::string where = addressText(p->options_.host, p->options_.port);
    // Lost is what was once there: a broker that never answered was never there.
    p->report(MqttLinkEvent::Lost,
              p->everConnected_
                  ? "mqtt: lost the broker at " + where + "; reconnecting"
                  : "mqtt: the broker at " + where + " is not answering; trying again");
}

void MqttPublisher::publishRecord(const ArchiveRow& row) {
    // QoS 1: the client keeps it until the broker has it, across a lost connection.
    const std::string json = recordJson(row);
    const std::string topic = options_.topic + "/record";
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(json.size()), json.data(),
                      1, false);
}

void MqttPublisher::polled(const LiveDisplay& display, const LocalTime& at) {
    if (!looping_) return;
    if (auto record = records_.add(display, at)) publishRecord(*record);
    if (!stateGate_.pass(clock_.elapsedSeconds())) return;
    const std::string json = stateJson(display, at);
    const std::string topic = options_.topic + "/state";
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(json.size()), json.data(),
                      0, false);
}

void MqttPublisher::stop() {
    if (!running_) return;
    running_ = false;
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopWanted_.notify_all();
    if (connector_.joinable()) connector_.join();
    if (!looping_) return;
    looping_ = false;
    if (auto record = records_.finish()) publishRecord(*record);  // the open interval's
    const std::string offline = "offline";
    int mid = 0;
    {
        std::unique_lock<std::mutex> lock(stopMutex_);
        if (mosquitto_publish(client_, &mid, statusTopic().c_str(),
                              static_cast<int>(offline.size()), offline.data(), 1,
                              true) == MOSQ_ERR_SUCCESS &&
            connected_) {
            // The last word reaches the broker before the connection ends: a disconnection
            // right behind it could overtake it. A broker that does not answer is not waited for
            // long.
            offlineMid_ = mid;
            stopWanted_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return offlineAcknowledged_ || !connected_; });
        }
    }
    mosquitto_disconnect(client_);
    // Connected, the thread ends with the disconnection; else it may be waiting to reconnect.
    mosquitto_loop_stop(client_, !connected_);
}

}  // namespace nimbrel
