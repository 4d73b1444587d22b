#include "service/alarm_engine.h"

#include <cmath>

namespace nimbrel {

const char* alarmChangeName(AlarmChange c) {
    switch (c) {
    case AlarmChange::On:
        return "on";
    case AlarmChange::Off:
        return "off";
    case AlarmChange::Repeat:
        return "repeat";
    }
    return "";
}

AlarmEngine::AlarmEngine(std::vector<AlarmRule> rules, const Clock& clock)
    : rules_(std::move(rules)), states_(rules_.size()), clock_(clock),
      lastPoll_(clock.elapsedSeconds()) {
    const LocalTime now = clock_.now();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        states_[i].status.name = rules_[i].name;
        states_[i].status.since = now;
        states_[i].status.value = std::nan("");
    }
}

AlarmEvent AlarmEngine::change(std::size_t i, AlarmChange c, double value, double now) {
    State& s = states_[i];
    const LocalTime at = clock_.now();
    if (c != AlarmChange::Repeat) {
        s.on = c == AlarmChange::On;
        s.status.on = s.on;
        s.status.since = at;
        s.status.changed = true;
        s.status.value = value;
        s.pending = false;
    }
    if (c != AlarmChange::Off) s.lastTold = now;
    return AlarmEvent{i, rules_[i].name, c, rules_[i].watched(), value, at};
}

void AlarmEngine::reminders(double now, const Readings* readings, std::vector<AlarmEvent>& out) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const AlarmRule& r = rules_[i];
        const State& s = states_[i];
        if (!s.on || r.repeat <= 0 || now - s.lastTold < r.repeat) continue;
        double value = std::nan("");
        if (r.threshold) {
            if (readings) value = readings->*r.channel.value;
        } else if (r.condition == AlarmCondition::LinkDown) {
            value = now - linkDownSince_;
        } else if (r.condition == AlarmCondition::NoPoll) {
            value = now - lastPoll_;
        } else {
            value = now - s.held;
        }
        out.push_back(change(i, AlarmChange::Repeat, std::floor(value), now));
        if (r.threshold) out.back().value = value;
    }
}

std::vector<AlarmEvent> AlarmEngine::sample(const Readings& readings) {
    const double now = clock_.elapsedSeconds();
    lastPoll_ = now;
    last_ = readings;
    anySample_ = true;
    std::vector<AlarmEvent> out;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const AlarmRule& r = rules_[i];
        if (!r.threshold) continue;
        State& s = states_[i];
        const double v = readings.*r.channel.value;
        if (std::isnan(v)) continue;  // a text without a number: neither sets nor clears
        if (s.on) {
            if (r.above ? v <= r.clear : v >= r.clear)
                out.push_back(change(i, AlarmChange::Off, v, now));
            continue;
        }
        if (!(r.above ? v > r.level : v < r.level)) {
            s.pending = false;
            continue;
        }
        if (!s.pending) {
            s.pending = true;
            s.pendingSince = now;
        }
        if (now - s.pendingSince >= r.forSeconds) out.push_back(change(i, AlarmChange::On, v, now));
    }
    reminders(now, &readings, out);
    return out;
}

void AlarmEngine::linkChanged(bool up) {
    if (up == !linkDown_) return;
    linkDown_ = !up;
    if (linkDown_) linkDownSince_ = clock_.elapsedSeconds();
}

std::vector<AlarmEvent> AlarmEngine::tick(const StationHealth& health) {
    const double now = clock_.elapsedSeconds();
    std::vector<AlarmEvent> out;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const AlarmRule& r = rules_[i];
        if (r.threshold) continue;
        State& s = states_[i];
        bool holds = false;
        double since = now;
        switch (r.condition) {
        case AlarmCondition::LinkDown:
            holds = linkDown_;
            since = linkDownSince_;
            break;
        case AlarmCondition::NoPoll:
            // Always "holding" since the last poll: on once that is `for` ago.
            holds = now - lastPoll_ >= r.forSeconds;
            since = lastPoll_;
            break;
        case AlarmCondition::ArchiveStopped:
        case AlarmCondition::UploadFailing: {
            const bool bad = r.condition == AlarmCondition::ArchiveStopped ? health.archiveStopped
                                                                           : health.uploadFailing;
            if (bad && !s.holding) s.held = now;
            s.holding = bad;
            holds = bad;
            since = s.held;
            break;
        }
        }
        if (s.on && !holds) {
            out.push_back(change(i, AlarmChange::Off, std::nan(""), now));
        } else if (!s.on && holds && now - since >= r.forSeconds) {
            out.push_back(change(i, AlarmChange::On, std::floor(now - since), now));
        }
    }
    reminders(now, anySample_ ? &last_ : nullptr, out);
    return out;
}

std::vector<AlarmStatus> AlarmEngine::statuses() const {
    std::vector<AlarmStatus> out;
    out.reserve(states_.size());
    for (const State& s : states_)
        out.push_back(s.status);
    return out;
}

}  // namespace nimbrel
