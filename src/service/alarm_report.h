#pragma once
// The alarms as the station's outputs carry them: the body of /api/alarms, the gauges of
// /metrics, the MQTT topics and Home Assistant's discovery configs.
#include "service/alarm_engine.h"
#include "service/mqtt_publisher.h"

#include <string>
#include <vector>

namespace nimbrel {

// The rule in words: "temperature_c below 2, clear at 4, for 30 s", "link-down for 300 s".
std::string alarmRuleText(const AlarmRule& rule);

// {"active":N,"alarms":[{"name","watches","rule","state":"on"|"off","since","value"}...]} of the
// rules with web = yes; `value` is the one that set the state (null for none).
std::string alarmsJson(const std::vector<AlarmRule>& rules,
                       const std::vector<AlarmStatus>& statuses);

// A change in words: "temperature_c -1.5 at 06:10:00", "link-down for 300 seconds at 06:10:00".
std::string alarmChangeText(const AlarmEvent& event);
// Its line on standard error: "alarm frost: on (temperature_c -1.5 at 06:10:00)".
std::string alarmChangeLine(const AlarmEvent& event);

// nimbrel_alarm_active{alarm="NAME"}.
std::string alarmMetricName(const std::string& name);
inline constexpr const char* AlarmMetricHelp = "1 while the alarm is on, else 0.";

// PREFIX/alarm/NAME, carrying "ON" or "OFF" (retained).
std::string alarmTopic(const std::string& prefix, const std::string& name);
inline constexpr const char* AlarmOn = "ON";
inline constexpr const char* AlarmOff = "OFF";
// homeassistant/binary_sensor/NODE/alarm_NAME/config: a binary sensor of the station's device,
// device_class "safety" for a threshold, "problem" for a `when` rule.
MqttMessage alarmDiscovery(const AlarmRule& rule, const std::string& prefix,
                           const std::string& node);

}  // namespace nimbrel
