#include "service/web_metrics.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

namespace nimbrel {

const ReadingMetric ReadingMetrics[11] = {
    {"humidity_pct", "nimbrel_humidity_ratio",
     "Relative humidity as the main window shows it, 0 to 1.", 0.01},
    {"soil_pct", "nimbrel_soil_moisture_ratio", "Soil moisture, 0 to 1.", 0.01},
    {"light_pct", "nimbrel_light_ratio", "Light, 0 to 1.", 0.01},
    {"water_pct", "nimbrel_water_ratio", "Water, 0 to 1.", 0.01},
    {"temperature_c", "nimbrel_temperature_celsius", "Temperature in degrees Celsius.", 1},
    {"pressure_mb", "nimbrel_pressure_pascals", "Barometric pressure in pascals.", 100},
    {"wind_kph", "nimbrel_wind_speed_meters_per_second", "Wind speed in metres per second.",
     1 / 3.6},
    {"wind_direction_deg", "nimbrel_wind_direction_degrees",
     "Wind direction in degrees from north.", 1},
    {"beaufort", "nimbrel_wind_force_beaufort", "Beaufort force, 0 to 12.", 1},
    {"chill_c", "nimbrel_wind_chill_celsius", "Wind chill in degrees Celsius.", 1},
    {"rain_flag", "nimbrel_rain", "1 while the unit reports rain, else 0.", 1},
};

namespace {

std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : "NaN";
}

// HELP text: backslash and line feed escaped.
std::string helpText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

void family(std::string& out, const std::string& name, const std::string& help, const char* type) {
    out += "# HELP " + name + " " + helpText(help) + "\n# TYPE " + name + " " + type + "\n";
}

void sample(std::string& out, const std::string& name, double v) {
    out += name + " " + number(v) + "\n";
}

}  // namespace

double metricScale(const Channel& c) {
    if (c.unit == "%") return 0.01;
    if (c.unit == "mB") return 100;
    if (c.unit == "km/h") return 1 / 3.6;
    if (c.unit == "km") return 1000;
    if (c.unit == "min") return 60;
    return 1;
}

std::string prometheusText(const WebFigures& f, const std::vector<StationMetrics::Entry>& station) {
    std::string out;
    if (f.polled) {
        for (const ReadingMetric& m : ReadingMetrics) {
            double v = 0;
            for (const ReadingColumn& c : ReadingColumns)
                if (std::string_view(c.name) == m.column) v = f.readings.*c.value;
            family(out, m.name, m.help, "gauge");
            sample(out, m.name, v * m.scale);
        }
        family(out, "nimbrel_wind_gust_meters_per_second",
               "The highest wind speed of the last minute, in metres per second.", "gauge");
        sample(out, "nimbrel_wind_gust_meters_per_second", f.gustKph / 3.6);
    }
    if (f.sampled) {
        // The derived readings, straight from the table; one without a value yet (the tendency
        // in the first three hours) has no series.
        for (size_t i = 0; i < Channels.size(); ++i) {
            const Channel& c = Channels[i];
            if (!c.derive || c.metric.empty() || c.kind != ChannelKind::Number) continue;
            if (!std::isfinite(f.values[i])) continue;
            const std::string name(c.metric);
            family(out, name, std::string(c.help), "gauge");
            sample(out, name, f.values[i] * metricScale(c));
        }
    }
    family(out, "nimbrel_polls_total", "Polls that received a frame.", "counter");
    sample(out, "nimbrel_polls_total", static_cast<double>(f.polls));
    family(out, "nimbrel_link_failures_total", "Polls that timed out: the link went down.",
           "counter");
    sample(out, "nimbrel_link_failures_total", static_cast<double>(f.linkFailures));
    family(out, "nimbrel_link_up", "1 while the unit answers, else 0.", "gauge");
    sample(out, "nimbrel_link_up", f.linkUp ? 1 : 0);
    if (f.polled) {
        family(out, "nimbrel_last_poll_timestamp_seconds",
               "Time of the last poll that received a frame, seconds since 1970 UTC.", "gauge");
        sample(out, "nimbrel_last_poll_timestamp_seconds", f.lastPoll);
    }
    family(out, "nimbrel_web_event_clients", "Open /events streams.", "gauge");
    sample(out, "nimbrel_web_event_clients", static_cast<double>(f.eventClients));
    family(out, "nimbrel_web_requests_total", "HTTP requests answered.", "counter");
    sample(out, "nimbrel_web_requests_total", static_cast<double>(f.requests));

    // The services' entries, one family per name without its labels.
    std::map<std::string, std::vector<const StationMetrics::Entry*>> families;
    for (const StationMetrics::Entry& e : station)
        families[e.name.substr(0, e.name.find('{'))].push_back(&e);
    for (const auto& [name, entries] : families) {
        const bool counter = entries.front()->kind == StationMetrics::Kind::Counter;
        family(out, name, entries.front()->help, counter ? "counter" : "gauge");
        for (const StationMetrics::Entry* e : entries)
            sample(out, e->name, e->value);
    }
    return out;
}

}  // namespace nimbrel
