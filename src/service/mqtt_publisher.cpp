#include "service/mqtt_publisher.h"

#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/web_json.h"
#include "station/channels.h"
#include "station/readings.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <netdb.h>
#include <sys/socket.h>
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

// Every address the name has, in the resolver's order (for localhost ::1, then 127.0.0.1), as
// numbers.
std::vector<std::string> addressesOf(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}
}  // namespace

namespace {

// A channel's number as the state message writes it: with the table's decimals ("22.0"), in
// its shortest form for a channel without them; null for none.
std::string stateNumber(const Channel& c, double v) {
    if (!std::isfinite(v)) return "null";
    char buf[400];
    const auto [end, ec] = c.decimals < 0 ? std::to_chars(buf, buf + sizeof buf, v)
                                          : std::to_chars(buf, buf + sizeof buf, v,
                                                          std::chars_format::fixed, c.decimals);
    if (ec != std::errc()) return "null";
    std::string n(buf, end);
    // No "-0" nor "-0.0".
    if (n[0] == '-' && n.find_first_not_of("-0.") == std::string::npos) n.erase(0, 1);
    return n;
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

namespace {

std::string stateJsonOf(const std::string& time, const ChannelValues& values) {
    std::string json = "{\"time\":" + jsonString(time);
    for (size_t i = 0; i < Channels.size(); ++i) {
        const Channel& c = Channels[i];
        if (!c.exported) continue;
        json += ",\"";
        json += c.name;
        json += "\":" + stateNumber(c, values[i]);
    }
    return json + "}";
}

// Whether a channel has a place in the state and the discovery.
bool inState(const Channel& c, StateChannels which) {
    return c.exported || (which == StateChannels::WithDerived && c.derive);
}

}  // namespace

std::string derivedStateJson(const ChannelValues& values) {
    std::string json;
    for (size_t i = 0; i < Channels.size(); ++i) {
        const Channel& c = Channels[i];
        if (c.exported || !c.derive) continue;
        json += ",\"";
        json += c.name;
        json += "\":";
        if (c.kind == ChannelKind::Text) {
            const std::string_view word = std::isfinite(values[i]) ? c.text(values[i]) : "";
            json += word.empty() ? std::string("null") : jsonString(word);
        } else {
            json += stateNumber(c, values[i]);
        }
    }
    return json;
}

std::string stateJson(const Sample& sample) {
    return stateJson(sample, StateChannels::Measured);
}

std::string stateJson(const Sample& sample, StateChannels which) {
    std::string time;
    appendIsoTime(time, sample.time.utc + sample.time.utcOffset, sample.time.utc);
    std::string json = stateJsonOf(time, sample.values);
    if (which == StateChannels::WithDerived)
        json.insert(json.size() - 1, derivedStateJson(sample.values));
    return json;
}

std::string stateJson(const LiveDisplay& display, const LocalTime& at) {
    return stateJsonOf(isoTimeText(at), valuesOfTexts(display));
}

std::vector<MqttMessage> discoveryConfigs(const MqttOptions& options, StateChannels which) {
    const std::string node = mqttNodeId(options.node.empty() ? hostName() : options.node);
    const std::string topic = mqttTopic(options);
    const std::string device = "{\"identifiers\":[" + jsonString("nimbrel_" + node) +
                               "],\"name\":" + jsonString("Nimbrel " + node) +
                               ",\"manufacturer\":\"Nimbrel\",\"model\":\"Weather sensor unit\"}";
    std::vector<MqttMessage> configs;
    for (const Channel& r : Channels) {
        if (!inState(r, which) || (r.imperial && !options.imperial)) continue;
        const std::string key(r.name);
        // A flag is on or off: a binary sensor.
        const bool flag = r.kind == ChannelKind::Flag;
        const std::string component = flag ? "binary_sensor" : "sensor";
        const std::string value = flag ? "{{ 'ON' if value_json." + key + " == 1 else 'OFF' }}"
                                       : "{{ value_json." + key + " }}";
        std::string c =
            "{\"name\":" + jsonString(r.haName) + ",\"unique_id\":" + jsonString(node + "_" + key) +
            ",\"default_entity_id\":" + jsonString(component + ".nimbrel_" + node + "_" + key) +
            ",\"state_topic\":" + jsonString(topic + "/state") +
            ",\"value_template\":" + jsonString(value);
        if (!r.haUnit.empty()) c += ",\"unit_of_measurement\":" + jsonString(r.haUnit);
        if (!r.haClass.empty()) c += ",\"device_class\":" + jsonString(r.haClass);
        if (!r.haStateClass.empty()) c += ",\"state_class\":" + jsonString(r.haStateClass);
        c += ",\"availability_topic\":" + jsonString(topic + "/status") +
             ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"";
        c += ",\"device\":" + device + "}";
        configs.push_back({"homeassistant/" + component + "/" + node + "/" + key + "/config", c});
    }
    return configs;
}

MqttPublisher::MqttPublisher(const MqttOptions& options, const Clock& clock, std::FILE* err)
    : SampleListener(clock), options_(options), err_(err),
      configs_(discoveryConfigs(options, StateChannels::WithDerived)),
      worker_("mqtt", "polls", 256, err) {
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
    worker_.start([this](const std::shared_ptr<const Sample>& s) { publishState(*s); },
                  [this] { connect(); });
    worker_.wake();
    return true;
}

void MqttPublisher::connect() {
    // Until the first connection the client's own thread does not try again by itself (a broker
    // not there yet, a name the network cannot resolve yet: a station starting before its
    // network), so this thread does, with the same growing delay. The recording runs meanwhile.
    for (double delay = 1;; delay = std::min(delay * 2, 60.0)) {
        int rc = mosquitto_connect_async(client_, options_.host.c_str(), options_.port, 30);
        const int failure = errno;
        // The library gives up on a name when its first address refuses at once (localhost's
        // ::1 with a broker on 127.0.0.1 only): the name's other addresses are tried in turn.
        // Not with TLS, whose certificate is checked against the name.
        if (rc == MOSQ_ERR_ERRNO && options_.cafile.empty()) {
            for (const std::string& address : addressesOf(options_.host)) {
                if (address == options_.host) continue;
                if (mosquitto_connect_async(client_, address.c_str(), options_.port, 30) ==
                    MOSQ_ERR_SUCCESS) {
                    rc = MOSQ_ERR_SUCCESS;
                    break;
                }
            }
        }
        if (rc == MOSQ_ERR_SUCCESS) break;
        report(MqttLinkEvent::Lost,
               "mqtt: no broker at " + addressText(options_.host, options_.port) + " yet (" +
                   (rc == MOSQ_ERR_ERRNO ? std::strerror(failure) : mosquitto_strerror(rc)) +
                   "); trying again");
        std::unique_lock<std::mutex> lock(stopMutex_);
        if (stopWanted_.wait_for(lock, std::chrono::duration<double>(delay),
                                 [this] { return stopping_; }))
            return;
    }
    if (mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS) looping_ = true;
    // A broker that takes the connection and never answers it would say nothing until the
    // keep-alive runs out: after a few seconds without a reply it is said to be not answering
    // (checkAnswered, as the polls come; the worker meanwhile writes their states).
    answerDue_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(NotAnsweringSeconds));
    awaitingAnswer_ = true;
}

void MqttPublisher::checkAnswered() {
    if (!awaitingAnswer_ || std::chrono::steady_clock::now() < answerDue_) return;
    awaitingAnswer_ = false;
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
    p->publishStatus(m, !p->pollingStopped_);
    for (const MqttMessage& c : p->configs_)
        mosquitto_publish(m, nullptr, c.topic.c_str(), static_cast<int>(c.payload.size()),
                          c.payload.data(), 1, true);
    // Under the lock: a message retained meanwhile goes out once, here or from retain().
    std::lock_guard<std::mutex> lock(p->retainedMutex_);
    for (const MqttMessage& r : p->retained_)
        mosquitto_publish(m, nullptr, r.topic.c_str(), static_cast<int>(r.payload.size()),
                          r.payload.data(), 1, true);
    p->retainedSent_ = true;
}

void MqttPublisher::retain(const MqttMessage& message) {
    std::lock_guard<std::mutex> lock(retainedMutex_);
    auto same = std::find_if(retained_.begin(), retained_.end(),
                             [&](const MqttMessage& r) { return r.topic == message.topic; });
    if (same != retained_.end()) {
        same->payload = message.payload;
    } else {
        retained_.push_back(message);
    }
    // Once the connection has sent what was kept, each new one goes out itself; before that,
    // the connection sends it with the rest.
    if (retainedSent_)
        mosquitto_publish(client_, nullptr, message.topic.c_str(),
                          static_cast<int>(message.payload.size()), message.payload.data(), 1,
                          true);
}

std::string MqttPublisher::node() const {
    return mqttNodeId(options_.node.empty() ? hostName() : options_.node);
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    {
        std::lock_guard<std::mutex> lock(p->retainedMutex_);
        p->retainedSent_ = false;  // the next connection sends them all again
    }
    if (rc == 0) return;  // our own clean end
    const std::string where = addressText(p->options_.host, p->options_.port);
    // Lost is what was once there: a broker that never answered was never there.
    p->report(MqttLinkEvent::Lost,
              p->everConnected_
                  ? "mqtt: lost the broker at " + where + "; reconnecting"
                  : "mqtt: the broker at " + where + " is not answering; trying again");
}

void MqttPublisher::publishStatus(mosquitto* m, bool online) {
    const std::string status = online ? "online" : "offline";
    mosquitto_publish(m, nullptr, statusTopic().c_str(), static_cast<int>(status.size()),
                      status.data(), 1, true);
}

void MqttPublisher::pollingStopped() {
    if (pollingStopped_.exchange(true) || !looping_) return;
    publishStatus(client_, false);
}

void MqttPublisher::sampled(std::shared_ptr<const Sample> sample) {
    if (pollingStopped_.exchange(false)) {
        restarted_ = true;  // the worker sends the first state after a stop at once
        if (looping_) publishStatus(client_, true);
    }
    if (!looping_) return;
    worker_.push(std::move(sample));
}

void MqttPublisher::publishRecord(const ArchiveRow& row) {
    // QoS 1: the client keeps it until the broker has it, across a lost connection.
    const std::string json = recordJson(row);
    const std::string topic = options_.topic + "/record";
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(json.size()), json.data(),
                      1, false);
}

void MqttPublisher::publishState(const Sample& sample) {
    checkAnswered();
    if (!looping_) return;
    if (auto record = records_.add(sample)) publishRecord(*record);
    if (restarted_.exchange(false)) stateGate_ = IntervalGate{options_.interval};
    if (!stateGate_.pass(sample.steadySeconds)) return;
    const std::string json = stateJson(sample, StateChannels::WithDerived);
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
    worker_.stop();  // the first connection's waits end; the states queued are written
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
