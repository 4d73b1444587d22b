// The MQTT publisher as a station service: its options, its [mqtt] keys and its start.
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_file.h"
#include "service/station_service.h"

#include <cstdlib>
#include <memory>

namespace nimbrel {

namespace {

class MqttService : public StationService, public MqttProvider {
  public:
    MqttPublisher* mqttPublisher() override { return publisher_.get(); }
    OptionTable& options() override { return table_; }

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
    // Takes a text into `field`.
    std::function<bool(const OptionValue&)> text(std::string& field) {
        return [&field](const OptionValue& v) {
            field = v.text;
            return true;
        };
    }

    MqttOptions options_;
    std::string passwordFile_;
    bool recordIntervalGiven_ = false;
    std::unique_ptr<MqttPublisher> publisher_;

    OptionTable table_{
        "mqtt",
        "MQTT options (publishing for home automation, e.g. Home Assistant):\n",
        25,
        "PREFIX/state carries a JSON object with the time and the readings as the main window\n"
        "shows them, named as the columns of export; PREFIX/status is \"online\" or \"offline\"\n"
        "(retained); one retained config per reading goes to\n"
        "homeassistant/sensor/ID/COLUMN/config at every (re)connection. PREFIX/record (QoS 1)\n"
        "carries each interval's record as JSON: time, interval_s, polls, the readings. A broker\n"
        "that is away is tried again (1 second, doubling up to 60); the recording goes on.\n",
        {
            {.flag = "--mqtt",
             .value = "HOST[:PORT]",
             .key = "host",
             .help = "publish to this broker (port 1883 unless given; an IPv6\n"
                     "address in brackets: [::1]:1883)",
             .example = "broker.local:1884",
             .take =
                 [this](const OptionValue& v) {
                     hostPortOption(v.shown, v.text, options_.host, options_.port);
                     return true;
                 }},
            {.flag = "--mqtt-topic",
             .value = "PREFIX",
             .key = "topic",
             .nonEmpty = true,
             .help = "topics PREFIX/state and PREFIX/status (default nimbrel/ID)",
             .needs = "--mqtt HOST",
             .example = "garden",
             .take = text(options_.topic)},
            {.flag = "--mqtt-user",
             .value = "NAME",
             .key = "user",
             .nonEmpty = true,
             .help = "log in as NAME; the password comes from the environment\n"
                     "variable NIMBREL_MQTT_PASSWORD (or the file password_file of\n"
                     "[mqtt] in NimbrelStation.conf names), never from the command line",
             .needs = "--mqtt HOST",
             .example = "station",
             .take = text(options_.user)},
            {.key = "password_file",
             .keyHelp = "the file of the broker's password (readable by its owner only; in the "
                        "program folder unless absolute)",
             .example = "mqtt.pass",
             .take = text(passwordFile_)},
            {.flag = "--mqtt-cafile",
             .value = "FILE",
             .key = "cafile",
             .nonEmpty = true,
             .help = "TLS, trusting the CA certificate in FILE",
             .needs = "--mqtt HOST",
             .userPath = true,
             .example = "ca.pem",
             .take = text(options_.cafile)},
            {.flag = "--mqtt-interval",
             .value = "S",
             .key = "interval",
             .number = OptionNumber::Seconds,
             .fallback = "10",
             .help = "at most one state message every S seconds (default 10)",
             .needs = "--mqtt HOST",
             .example = "2.5",
             .take =
                 [this](const OptionValue& v) {
                     options_.interval = v.number;
                     return true;
                 }},
            {.flag = "--mqtt-node",
             .value = "ID",
             .key = "node",
             .nonEmpty = true,
             .help = "the node id of the topics (default the host name)",
             .needs = "--mqtt HOST",
             .example = "roof",
             .take = text(options_.node)},
            {.flag = "--mqtt-record-interval",
             .value = "S",
             .key = "record_interval",
             .number = OptionNumber::Whole,
             .least = 1,
             .most = 86400,
             .nonEmpty = true,
             .help = "one PREFIX/record message every S whole seconds: the\n"
                     "archive's row of the interval (default the --archive-interval\n"
                     "of the station's archive, else 60)",
             .needs = "--mqtt HOST",
             .listedLast = true,
             .example = "300",
             .take =
                 [this](const OptionValue& v) {
                     options_.recordInterval = static_cast<std::int64_t>(v.number);
                     recordIntervalGiven_ = true;
                     return true;
                 }},
            {.flag = "--mqtt-imperial",
             .key = "imperial",
             .kind = OptionKind::Switch,
             .help = "Home Assistant entities for temperature_f, wind_mph and chill_f\n"
                     "too (it converts the metric ones itself)",
             .needs = "--mqtt HOST",
             .example = "yes",
             .take =
                 [this](const OptionValue& v) {
                     if (v.from == OptionFrom::Line) return options_.imperial = true;
                     if (!yesOrNo(v.text, options_.imperial))
                         throw UsageError("imperial takes yes or no, not \"" + v.text + "\"");
                     return options_.imperial;
                 }},
        }};
};

}  // namespace

std::unique_ptr<StationService> makeMqttService() {
    return std::make_unique<MqttService>();
}

}  // namespace nimbrel
