// The MQTT publisher as a station service: its options, its [mqtt] keys and its start.
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_file.h"
#include "service/station_service.h"

#include <cstdlib>
#include <memory>

namespace nimbrel {

namespace {

const char* const MqttHelp =
    "MQTT options (publishing for home automation, e.g. Home Assistant):\n"
    "  --mqtt HOST[:PORT]     publish to this broker (port 1883 unless given; an IPv6\n"
    "                         address in brackets: [::1]:1883)\n"
    "  --mqtt-topic PREFIX    topics PREFIX/state and PREFIX/status (default nimbrel/ID)\n"
    "  --mqtt-user NAME       log in as NAME; the password comes from the environment\n"
    "                         variable NIMBREL_MQTT_PASSWORD (or the file password_file of\n"
    "                         [mqtt] in NimbrelStation.conf names), never from the command line\n"
    "  --mqtt-cafile FILE     TLS, trusting the CA certificate in FILE\n"
    "  --mqtt-interval S      at most one state message every S seconds (default 10)\n"
    "  --mqtt-node ID         the node id of the topics (default the host name)\n"
    "  --mqtt-record-interval S  one PREFIX/record message every S whole seconds: the\n"
    "                         archive's row of the interval (default the --archive-interval\n"
    "                         of the station's archive, else 60)\n"
    "  --mqtt-imperial        Home Assistant entities for temperature_f, wind_mph and chill_f\n"
    "                         too (it converts the metric ones itself)\n"
    "PREFIX/state carries a JSON object with the time and the readings as the main window\n"
    "shows them, named as the columns of export; PREFIX/status is \"online\" or \"offline\"\n"
    "(retained); one retained config per reading goes to\n"
    "homeassistant/sensor/ID/COLUMN/config at every (re)connection. PREFIX/record (QoS 1)\n"
    "carries each interval's record as JSON: time, interval_s, polls, the readings. A broker\n"
    "that is away is tried again (1 second, doubling up to 60); the recording goes on.\n";

class MqttService : public StationService, public MqttProvider {
  public:
    MqttPublisher* mqttPublisher() override { return publisher_.get(); }
    const char* section() const override { return "mqtt"; }
    const char* help() const override { return MqttHelp; }

    int takeOption(const std::vector<std::string>& args, size_t i) override {
        const std::string& a = args[i];
        if (a.rfind("--mqtt", 0) != 0) return 0;
        static const char* const known[] = {
            "--mqtt",          "--mqtt-topic", "--mqtt-user",           "--mqtt-cafile",
            "--mqtt-interval", "--mqtt-node",  "--mqtt-record-interval"};
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || a == k;
        if (a == "--mqtt-imperial") {
            if (givenOther_.empty()) givenOther_ = a;
            options_.imperial = true;
            return 1;
        }
        if (!isKnown) return 0;
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        set(a.substr(2), args[i + 1], a);
        return 2;
    }

    void takeKey(const std::string& key, const std::string& value) override {
        if (key == "password_file") {
            passwordFile_ = value;
            return;
        }
        if (key == "imperial") {
            if (value == "yes" || value == "true" || value == "1") {
                if (givenOther_.empty()) givenOther_ = key;
                options_.imperial = true;
            } else if (value == "no" || value == "false" || value == "0") {
                options_.imperial = false;
            } else {
                throw UsageError("imperial takes yes or no, not \"" + value + "\"");
            }
            return;
        }
        static const char* const keys[] = {"host",     "topic", "user",           "cafile",
                                           "interval", "node",  "record_interval"};
        for (const char* k : keys)
            if (key == k)
                return set(key == "host"              ? "mqtt"
                           : key == "record_interval" ? "mqtt-record-interval"
                                                      : "mqtt-" + key,
                           value, key);
        throw UsageError("unknown key (the keys of [mqtt]: host, topic, user, password_file, "
                         "cafile, interval, node, imperial, record_interval)");
    }

    void check() const override {
        if (options_.host.empty() && !(givenOther_.empty()))
            throw UsageError(givenOther_ + " needs --mqtt HOST");
    }

    bool enabled() const override { return !options_.host.empty(); }

    PollListener* start(const StationContext& context, std::string& error) override {
        MqttOptions o = options_;
        if (!recordIntervalGiven_)
            for (const StationService* s : context.started)
                if (const auto* a = dynamic_cast<const ArchiveProvider*>(s))
                    if (a->archiveInterval() > 0) o.recordInterval = a->archiveInterval();
        if (const char* password = std::getenv(MqttPasswordVariable)) {
            o.password = password;
        } else if (!passwordFile_.empty()) {
            try {
                const std::string path =
                    passwordFile_[0] == '/' ? passwordFile_ : context.folder + "/" + passwordFile_;
                o.password = readSecretFile(path);
            } catch (const UsageError& e) {
                error = std::string("mqtt password: ") + e.what();
                return nullptr;
            }
        }
        publisher_ = std::make_unique<MqttPublisher>(o, context.clock, context.err);
        if (!publisher_->start(error)) {
            publisher_.reset();
            return nullptr;
        }
        return publisher_.get();
    }

    void stop() override {
        if (publisher_) publisher_->stop();
    }

  private:
    // `name` is the option without its dashes ("mqtt-user"); `shown` what the user wrote.
    void set(const std::string& name, const std::string& value, const std::string& shown) {
        if (name == "mqtt") {
            hostPortOption(shown, value, options_.host, options_.port);
            return;
        }
        if (givenOther_.empty()) givenOther_ = shown;
        if (name == "mqtt-interval") {
            options_.interval = secondsOption(shown, value, 0);
        } else if (value.empty()) {
            throw UsageError(shown + " needs a value");
        } else if (name == "mqtt-topic") {
            options_.topic = value;
        } else if (name == "mqtt-user") {
            options_.user = value;
        } else if (name == "mqtt-cafile") {
            options_.cafile = value;
        } else if (name == "mqtt-node") {
            options_.node = value;
        } else if (name == "mqtt-record-interval") {
            options_.recordInterval = wholeOption(shown, value, 1, 86400);
            recordIntervalGiven_ = true;
        }
    }

    MqttOptions options_;
    std::string passwordFile_;
    bool recordIntervalGiven_ = false;
    std::string givenOther_;  // the first option of the family other than --mqtt itself
    std::unique_ptr<MqttPublisher> publisher_;
};

}  // namespace

std::unique_ptr<StationService> makeMqttService() {
    return std::make_unique<MqttService>();
}

}  // namespace nimbrel
