#include "service/alarm_report.h"

#include "platform/calendar_time.h"
#include "service/web_json.h"

#include <cmath>

namespace nimbrel {

namespace {

std::string shortest(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

std::string alarmChangeText(const AlarmEvent& e) {
    std::string what = e.watched;
    if (!std::isnan(e.value)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", e.value);
        // A `when` rule's value is the seconds its condition held.
        what += e.watched.find('-') != std::string::npos ? std::string(" for ") + buf + " seconds"
                                                         : std::string(" ") + buf;
    }
    return what + " at " + timeOfDayText(e.at);
}

std::string alarmChangeLine(const AlarmEvent& e) {
    return "alarm " + e.name + ": " + alarmChangeName(e.change) + " (" + alarmChangeText(e) + ")";
}

std::string alarmRuleText(const AlarmRule& r) {
    std::string text;
    if (r.threshold) {
        text = r.channel.name + (r.above ? " above " : " below ") + shortest(r.level);
        if (r.clear != r.level) text += ", clear at " + shortest(r.clear);
        if (r.forSeconds > 0) text += ", for " + shortest(r.forSeconds) + " s";
    } else {
        text = alarmConditionName(r.condition);
        if (r.forSeconds > 0) text += " for " + shortest(r.forSeconds) + " s";
    }
    return text;
}

std::string alarmsJson(const std::vector<AlarmRule>& rules,
                       const std::vector<AlarmStatus>& statuses) {
    std::string list;
    int active = 0;
    for (std::size_t i = 0; i < rules.size() && i < statuses.size(); ++i) {
        if (!rules[i].web) continue;
        const AlarmStatus& s = statuses[i];
        active += s.on ? 1 : 0;
        if (!list.empty()) list += ",";
        list += "{\"name\":" + jsonString(rules[i].name) +
                ",\"watches\":" + jsonString(rules[i].watched()) +
                ",\"rule\":" + jsonString(alarmRuleText(rules[i])) +
                ",\"state\":" + (s.on ? "\"on\"" : "\"off\"") +
                ",\"since\":" + jsonString(isoTimeText(s.since)) +
                ",\"value\":" + jsonNumber(s.value) + "}";
    }
    return "{\"active\":" + std::to_string(active) + ",\"alarms\":[" + list + "]}\n";
}

std::string alarmMetricName(const std::string& name) {
    // The names are letters, digits, - and _: nothing to escape in the label.
    return "nimbrel_alarm_active{alarm=\"" + name + "\"}";
}

std::string alarmTopic(const std::string& prefix, const std::string& name) {
    return prefix + "/alarm/" + name;
}

MqttMessage alarmDiscovery(const AlarmRule& rule, const std::string& prefix,
                           const std::string& node) {
    // The device as the readings' configs name it, so that the alarms join its entities.
    const std::string device = "{\"identifiers\":[" + jsonString("nimbrel_" + node) +
                               "],\"name\":" + jsonString("Nimbrel " + node) +
                               ",\"manufacturer\":\"Nimbrel\",\"model\":\"Weather sensor unit\"}";
    const std::string id = "alarm_" + rule.name;
    std::string c =
        "{\"name\":" + jsonString("Alarm " + rule.name) +
        ",\"unique_id\":" + jsonString(node + "_" + id) +
        ",\"default_entity_id\":" + jsonString("binary_sensor.nimbrel_" + node + "_" + id) +
        ",\"state_topic\":" + jsonString(alarmTopic(prefix, rule.name)) + ",\"payload_on\":\"" +
        AlarmOn + "\",\"payload_off\":\"" + AlarmOff +
        "\",\"device_class\":" + (rule.threshold ? "\"safety\"" : "\"problem\"") +
        ",\"availability_topic\":" + jsonString(prefix + "/status") +
        ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
        ",\"device\":" + device + "}";
    return {"homeassistant/binary_sensor/" + node + "/" + id + "/config", c};
}

}  // namespace nimbrel
