// The alarms as a station service: the [alarm NAME] sections of NimbrelStation.conf, and the
// watch that judges each poll and each second and tells of each change: MQTT, /metrics and
// /api/alarms, the desktop (or a line on standard error), the rule's command.
#include "service/alarm_board.h"
#include "service/alarm_command.h"
#include "service/alarm_report.h"
#include "service/mqtt_publisher.h"
#include "service/service_health.h"
#include "service/station_file.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace nimbrel {

namespace {

class AlarmWatch : public PollListener {
  public:
    AlarmWatch(std::vector<AlarmRule> rules, const StationContext& context, MqttPublisher* mqtt,
               std::vector<const ServiceHealth*> health)
        : clock_(context.clock), err_(context.err), metrics_(context.metrics), mqtt_(mqtt),
          health_(std::move(health)), engine_(inFolder(std::move(rules), context.folder), clock_),
          commands_(context.clock, [this](const std::string& line) { say(line); }) {}
    ~AlarmWatch() override { stop(); }

    void start() {
        // Every alarm starts off, also one that was on when the program last stopped.
        for (const AlarmRule& r : engine_.rules()) {
            if (r.web)
                metrics_.set(alarmMetricName(r.name), 0, AlarmMetricHelp,
                             StationMetrics::Kind::Gauge);
            if (r.mqtt && mqtt_) {
                mqtt_->retain(alarmDiscovery(r, mqtt_->topic(), mqtt_->node()));
                mqtt_->retain({alarmTopic(mqtt_->topic(), r.name), AlarmOff});
            }
        }
        ticker_ = std::thread([this] { ticks(); });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(tickMutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        tickWanted_.notify_all();
        if (ticker_.joinable()) ticker_.join();
        commands_.stop();
    }

    void polled(const LiveDisplay& display, const LocalTime&) override {
        const Readings r = readingsOf(display);
        std::vector<AlarmEvent> events;
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            events = engine_.sample(r);
        }
        tell(events);
    }

    void linkChanged(bool up, const LocalTime&) override {
        std::lock_guard<std::mutex> lock(engineMutex_);
        engine_.linkChanged(up);
    }

    void observe(AlarmObserver* o) {
        std::vector<AlarmStatus> now;
        {
            std::lock_guard<std::mutex> lock(engineMutex_);
            now = engine_.statuses();
        }
        std::lock_guard<std::mutex> lock(tellMutex_);
        observers_.push_back(o);
        for (std::size_t i = 0; i < now.size(); ++i) {
            const AlarmRule& r = engine_.rules()[i];
            if (now[i].on && r.notify)
                o->alarmChanged(
                    {i, r.name, AlarmChange::On, r.watched(), now[i].value, now[i].since});
        }
    }
    void forget(AlarmObserver* o) {
        std::lock_guard<std::mutex> lock(tellMutex_);
        std::erase(observers_, o);
    }

    std::string json() const {
        std::lock_guard<std::mutex> lock(engineMutex_);
        return alarmsJson(engine_.rules(), engine_.statuses());
    }
    bool anyOn() const {
        std::lock_guard<std::mutex> lock(engineMutex_);
        const auto s = engine_.statuses();
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i].on && engine_.rules()[i].web) return true;
        return false;
    }

  private:
    // A command's relative path is in the program folder, as the station's other files are.
    static std::vector<AlarmRule> inFolder(std::vector<AlarmRule> rules,
                                           const std::string& folder) {
        for (AlarmRule& r : rules)
            if (!r.command.empty() && r.command[0] != '/') r.command = folder + "/" + r.command;
        return rules;
    }

    void ticks() {
        std::unique_lock<std::mutex> lock(tickMutex_);
        while (!tickWanted_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
            lock.unlock();
            StationHealth h;
            for (const ServiceHealth* s : health_) {
                const bool failing = s->failing();
                if (s->healthKind() == ServiceHealth::Kind::Archive) h.archiveStopped |= failing;
                if (s->healthKind() == ServiceHealth::Kind::Upload) h.uploadFailing |= failing;
            }
            std::vector<AlarmEvent> events;
            {
                std::lock_guard<std::mutex> engine(engineMutex_);
                events = engine_.tick(h);
            }
            tell(events);
            lock.lock();
        }
    }

    // Each change to every way of being told the rule asks for; none of them waits.
    void tell(const std::vector<AlarmEvent>& events) {
        if (events.empty()) return;
        std::lock_guard<std::mutex> lock(tellMutex_);
        for (const AlarmEvent& e : events) {
            const AlarmRule& r = engine_.rules()[e.rule];
            if (e.change != AlarmChange::Repeat) {
                const bool on = e.change == AlarmChange::On;
                if (r.web)
                    metrics_.set(alarmMetricName(r.name), on ? 1 : 0, AlarmMetricHelp,
                                 StationMetrics::Kind::Gauge);
                if (r.mqtt && mqtt_)
                    mqtt_->retain({alarmTopic(mqtt_->topic(), r.name), on ? AlarmOn : AlarmOff});
            }
            // The desktop tells where it runs; elsewhere a line on standard error does.
            if (r.notify) {
                if (observers_.empty()) say(alarmChangeLine(e));
                for (AlarmObserver* o : observers_)
                    o->alarmChanged(e);
            }
            if (!r.command.empty())
                commands_.run({e.rule, r.name, r.command, r.args, alarmChangeName(e.change),
                               alarmEnvironment(e)});
        }
    }

    void say(const std::string& line) {
        std::lock_guard<std::mutex> lock(errMutex_);
        std::fprintf(err_, "%s\n", line.c_str());
        std::fflush(err_);
    }

    const Clock& clock_;
    std::FILE* err_;
    StationMetrics& metrics_;
    MqttPublisher* mqtt_;
    std::vector<const ServiceHealth*> health_;
    mutable std::mutex engineMutex_;
    AlarmEngine engine_;
    std::mutex tellMutex_;
    std::vector<AlarmObserver*> observers_;
    std::mutex errMutex_;
    AlarmCommands commands_;
    std::mutex tickMutex_;
    std::condition_variable tickWanted_;
    bool stopping_ = false;
    std::thread ticker_;
};

class AlarmService : public StationService, public AlarmBoard {
  public:
    OptionTable& options() override { return table_; }
    bool takesSection(const std::string& name) const override { return isAlarmSection(name); }
    void takeEntry(const std::string& path, const StationFileEntry& e) override {
        path_ = path;
        entries_.push_back({e.section, e.key, e.value, e.line});
    }
    bool enabled() const override { return !entries_.empty(); }

    PollListener* start(const StationContext& context, std::string&) override {
        // A rule that is wrong is named and left out; the others, and the other services, run.
        AlarmRules rules = alarmRules(entries_, path_);
        problems_.clear();
        for (const std::string& p : rules.problems) {
            problems_ += (problems_.empty() ? "" : "\n") + p;
            std::fprintf(context.err, "%s\n", p.c_str());
        }
        std::fflush(context.err);
        MqttPublisher* mqtt = nullptr;
        std::vector<const ServiceHealth*> health;
        for (StationService* s : context.started) {
            if (auto* m = dynamic_cast<MqttProvider*>(s)) mqtt = m->mqttPublisher();
            if (auto* h = dynamic_cast<const ServiceHealth*>(s)) health.push_back(h);
        }
        watch_ = std::make_unique<AlarmWatch>(std::move(rules.rules), context, mqtt, health);
        watch_->start();
        return watch_.get();
    }

    void stop() override {
        if (watch_) watch_->stop();
    }

    void observe(AlarmObserver* o) override {
        if (watch_) watch_->observe(o);
    }
    void forget(AlarmObserver* o) override {
        if (watch_) watch_->forget(o);
    }
    std::string alarmsJson() const override {
        return watch_ ? watch_->json() : "{\"active\":0,\"alarms\":[]}\n";
    }
    bool anyOn() const override { return watch_ && watch_->anyOn(); }
    std::string problems() const override { return problems_; }

  private:
    std::string path_ = StationFileName;
    std::vector<AlarmEntry> entries_;
    std::string problems_;
    std::unique_ptr<AlarmWatch> watch_;
    // No options: its rules are sections of their own, which alarm_rules reads.
    OptionTable table_{
        AlarmSectionWord,
        "Alarms (no options: one [alarm NAME] section of NimbrelStation.conf each):\n"
        "  reading = CHANNEL with above = X or below = X, clear = X (default the level), or\n"
        "  when = link-down|no-poll|archive-stopped|upload-failing; for = S (held that long),\n"
        "  repeat = S (remind while on), command = PATH with args = ... (run without a shell,\n"
        "  told NIMBREL_ALARM, NIMBREL_STATE, NIMBREL_READING, NIMBREL_VALUE, NIMBREL_TIME),\n"
        "  mqtt = yes|no, web = yes|no, notify = yes|no. A wrong rule is named and left out.\n",
        0,
        nullptr,
        {}};
};

}  // namespace

AlarmBoard* findAlarmBoard(const std::vector<StationService*>& started) {
    for (StationService* s : started)
        if (auto* a = dynamic_cast<AlarmService*>(s)) return a;
    return nullptr;
}

std::unique_ptr<StationService> makeAlarmService() {
    return std::make_unique<AlarmService>();
}

}  // namespace nimbrel
