#include "service/hub_web.h"

#include "service/web_json.h"
#include "service/web_page.h"

#include "service/mqtt_record.h"
#include "service/node_name.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>

namespace nimbrel {

namespace {

// Text for HTML: the page's own escaping.
std::string html(std::string_view s) {
    return htmlEscaped(s);
}

std::string json(std::string_view s) {
    return jsonString(s);
}

// The readings of a state message shown on the page, in this order.
const struct {
    const char* key;
    const char* caption;
    const char* unit;
} Shown[] = {
    {"temperature_c", "Temperature", "°C"},
    {"humidity_pct", "Humidity", "%"},
    {"pressure_mb", "Pressure", "mb"},
    {"wind_kph", "Wind", "km/h"},
    {"wind_direction_deg", "Direction", "°"},
    {"chill_c", "Wind chill", "°C"},
    {"rain_flag", "Rain", ""},
};

struct State {
    std::map<std::string, std::optional<std::string>> fields;
    std::map<std::string, bool> isText;
    std::string field(const char* key) const {
        auto it = fields.find(key);
        return it == fields.end() || !it->second ? std::string() : *it->second;
    }
};

State stateOf(const HubStation& s) {
    State st;
    if (!s.state.empty()) parseFlatJson(s.state, st.fields, st.isText);
    return st;
}

std::string ageText(double seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    if (seconds < 120)
        std::snprintf(buf, sizeof buf, "%.0f s", seconds);
    else if (seconds < 7200)
        std::snprintf(buf, sizeof buf, "%.0f min", seconds / 60);
    else
        std::snprintf(buf, sizeof buf, "%.1f h", seconds / 3600);
    return buf;
}

const char* const Style =
    "body{font-family:'Liberation Sans',sans-serif;margin:1.5em;color:#1b1b1b;background:#f6f7f9}"
    "h1{font-size:1.4em}table{border-collapse:collapse;background:#fff}"
    "th,td{padding:.35em .8em;border-bottom:1px solid #ddd;text-align:right}"
    "th:first-child,td:first-child{text-align:left;white-space:nowrap}"
    "tr.offline td{color:#888;background:#fbeaea}.link{font-weight:bold}"
    ".online .link{color:#17692e}.offline .link{color:#a11}td.alarm{color:#a11;font-weight:bold}"
    "p.note{color:#555;font-size:.9em}";

}  // namespace

HubWeb::HubWeb(Hub& hub, std::string address, int port)
    : hub_(hub), address_(std::move(address)), port_(port) {}

HubWeb::~HubWeb() {
    stop();
}

namespace {

// The names of a station's alarms that are on, with ", " between them; empty for none.
std::string alarmsOn(const HubStation& s) {
    std::string out;
    for (const auto& [name, on] : s.alarms)
        if (on) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

std::string HubWeb::pageHtml() {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"10\"><title>Nimbrel hub</title><style>" +
        std::string(Style) +
        "</style></head><body><h1>Nimbrel hub: every station</h1><table><thead><tr>"
        "<th>Station</th><th>Link</th><th>Last poll</th>";
    for (const auto& s : Shown)
        h += std::string("<th>") + s.caption + (s.unit[0] ? std::string(" (") + s.unit + ")" : "") +
             "</th>";
    h += "<th>Alarms on</th><th>Records stored</th></tr></thead><tbody>\n";
    const std::vector<HubStation> stations = hub_.stations();
    int offline = 0;
    for (const HubStation& s : stations) {
        const bool off = hub_.offline(s);
        offline += off;
        const State st = stateOf(s);
        h += std::string("<tr class=\"") + (off ? "offline" : "online") +
             "\"><td><a href=\"/station/" + html(s.node) + "/\">" + html(s.node) +
             "</a></td><td class=\"link\">" + (off ? "offline" : "online") + "</td><td>" +
             (s.stateAt ? ageText(hub_.now() - *s.stateAt) + " ago" : std::string("never")) +
             "</td>";
        for (const auto& r : Shown) {
            std::string v = st.field(r.key);
            if (std::string_view(r.key) == "rain_flag" && !v.empty()) v = v == "1" ? "yes" : "no";
            h += "<td>" + html(v) + "</td>";
        }
        const std::string on = alarmsOn(s);
        h += std::string("<td") + (on.empty() ? ">none" : " class=\"alarm\">" + html(on)) +
             "</td><td>" + std::to_string(s.stored) + "</td></tr>\n";
    }
    h += "</tbody></table><p class=\"note\">" + std::to_string(stations.size()) + " stations, " +
         std::to_string(offline) + " offline. Broker " +
         (hub_.mqttConnected() ? "connected" : "not connected") + ", archive " +
         (hub_.archiveUp() ? "written" : "not written yet") + ", " +
         std::to_string(hub_.rowsWaiting()) +
         " records waiting. A station is offline when it says so or sends no state for two of "
         "its intervals.</p></body></html>\n";
    return h;
}

std::string HubWeb::stationHtml(const HubStation& s) {
    const bool off = hub_.offline(s);
    const State st = stateOf(s);
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"refresh\" content=\"10\"><title>" +
                    html(s.node) + " - Nimbrel hub</title><style>" + Style +
                    "</style></head><body><p><a href=\"/\">All stations</a></p><h1>Station " +
                    html(s.node) + "</h1><table class=\"" + (off ? "offline" : "online") +
                    "\"><tbody><tr><td>Link</td><td class=\"link\">" +
                    (off ? "offline" : "online") + "</td></tr><tr><td>Last poll</td><td>" +
                    (s.stateAt ? ageText(hub_.now() - *s.stateAt) + " ago" : "never") +
                    "</td></tr><tr><td>Time of the poll</td><td>" + html(st.field("time")) +
                    "</td></tr>";
    for (const auto& r : Shown)
        h += std::string("<tr><td>") + r.caption + "</td><td>" + html(st.field(r.key)) + " " +
             r.unit + "</td></tr>";
    const std::string on = alarmsOn(s);
    h += std::string("<tr><td>Alarms on</td><td") +
         (on.empty() ? ">none" : " class=\"alarm\">" + html(on)) + "</td></tr>";
    h += "<tr><td>Records received</td><td>" + std::to_string(s.received) +
         "</td></tr><tr><td>Records stored</td><td>" + std::to_string(s.stored) +
         "</td></tr></tbody></table>";
    // Its last records, from the archive.
    try {
        Archive a(hub_.options().archive, Archive::Mode::Read, 500,
                  ArchiveStation{s.node, hub_.options().passfile});
        const std::int64_t to = s.lastRecordTime ? s.lastRecordTime : INT64_MAX;
        const ArchiveRowPage page = a.rows(to - 3600, to, 60);
        h += "<h2>Its last records in the archive</h2><table><thead><tr><th>Time (UTC)</th>"
             "<th>Polls</th><th>Temperature (°C)</th><th>Humidity (%)</th><th>Pressure "
             "(mb)</th><th>Wind (km/h)</th></tr></thead><tbody>";
        for (auto it = page.rows.rbegin(); it != page.rows.rend() && it - page.rows.rbegin() < 10;
             ++it) {
            char when[32];
            const std::time_t t = static_cast<std::time_t>(it->time);
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
            auto num = [](double v) {
                if (std::isnan(v)) return std::string();
                char b[32];
                std::snprintf(b, sizeof b, "%.1f", v);
                return std::string(b);
            };
            h += std::string("<tr><td>") + when + "</td><td>" + std::to_string(it->polls) +
                 "</td><td>" + num(it->temperature_c) + "</td><td>" + num(it->humidity_pct) +
                 "</td><td>" + num(it->pressure_mb) + "</td><td>" + num(it->wind_kph) +
                 "</td></tr>";
        }
        h += "</tbody></table>";
    } catch (const ArchiveError&) {
        h += "<p class=\"note\">The archive cannot be read just now.</p>";
    }
    return h + "</body></html>\n";
}

std::string HubWeb::stationsJson() {
    std::string j = "[";
    bool first = true;
    for (const HubStation& s : hub_.stations()) {
        const State st = stateOf(s);
        j += first ? "" : ",";
        first = false;
        j += "{\"node\":" + json(s.node) +
             ",\"link\":" + json(hub_.offline(s) ? "offline" : "online") +
             ",\"availability\":" + (s.availability.empty() ? "null" : json(s.availability)) +
             ",\"last_poll_age_s\":";
        if (s.stateAt) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f", hub_.now() - *s.stateAt);
            j += buf;
        } else {
            j += "null";
        }
        j += ",\"last_record_time\":" + std::to_string(s.lastRecordTime) +
             ",\"records_received\":" + std::to_string(s.received) +
             ",\"records_stored\":" + std::to_string(s.stored) + ",\"alarms\":{";
        bool firstAlarm = true;
        for (const auto& [name, on] : s.alarms) {
            j += (firstAlarm ? "" : ",") + json(name) + ":" + (on ? "true" : "false");
            firstAlarm = false;
        }
        j += "},\"readings\":{";
        bool firstField = true;
        for (const auto& [key, value] : st.fields) {
            j += (firstField ? "" : ",") + json(key) + ":";
            firstField = false;
            if (!value)
                j += "null";
            else if (st.isText.count(key))
                j += json(*value);
            else
                j += *value;  // a number as it came (parseFlatJson takes only its characters)
        }
        j += "}}";
    }
    return j + "]\n";
}

HubWeb::Answer HubWeb::answer(const std::string& url) {
    if (url == "/") return {200, "text/html; charset=utf-8", pageHtml()};
    if (url == "/api/stations") return {200, "application/json", stationsJson()};
    if (url == "/metrics") return {200, "text/plain; version=0.0.4", hub_.metricsText()};
    const std::string prefix = "/station/";
    if (url.rfind(prefix, 0) == 0 && url.size() > prefix.size() + 1 && url.back() == '/') {
        const std::string node = url.substr(prefix.size(), url.size() - prefix.size() - 1);
        if (isNodeName(node))
            for (const HubStation& s : hub_.stations())
                if (s.node == node) return {200, "text/html; charset=utf-8", stationHtml(s)};
    }
    return {404, "text/plain; charset=utf-8", "Not found\n"};
}

namespace {

MHD_Result respond(void* self, MHD_Connection* connection, const char* url, const char* method,
                   const char*, const char*, size_t* uploadSize, void**) {
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return MHD_NO;
    if (*uploadSize) return MHD_NO;
    const HubWeb::Answer a = static_cast<HubWeb*>(self)->answer(url);
    MHD_Response* r = MHD_create_response_from_buffer(
        a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, "Content-Type", a.type.c_str());
    MHD_add_response_header(r, "Cache-Control", "no-store");
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                            "form-action 'none'; frame-ancestors 'none'");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    const MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(a.status), r);
    MHD_destroy_response(r);
    return ok;
}

}  // namespace

bool HubWeb::start(std::string& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (::inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1) {
        error = "hub: --http " + address_ + " is no IPv4 address";
        return false;
    }
    daemon_ =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                         &respond, this, MHD_OPTION_SOCK_ADDR, &a, MHD_OPTION_CONNECTION_LIMIT,
                         256u, MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    if (!daemon_) {
        error = "hub: cannot serve on " + address_ + ":" + std::to_string(port_);
        return false;
    }
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT))
        port_ = info->port;
    return true;
}

void HubWeb::stop() {
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace nimbrel
