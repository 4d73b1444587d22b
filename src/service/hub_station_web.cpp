#include "service/hub_station_web.h"

#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/archive_history.h"
#include "service/archive_records.h"
#include "service/climate_report.h"
#include "service/mqtt_record.h"
#include "service/option_values.h"
#include "service/web_json.h"
#include "service/web_metrics.h"
#include "service/web_server.h"
#include "service/web_summary.h"
#include "station/channels.h"
#include "station/live_display.h"

#include <cmath>
#include <optional>
#include <set>

namespace nimbrel {

namespace {

constexpr std::string_view ReportsPath = "/reports/";

using Fields = std::map<std::string, std::optional<std::string>>;

Fields fieldsOf(const std::string& state) {
    Fields fields;
    std::map<std::string, bool> isText;
    if (!state.empty()) parseFlatJson(state, fields, isText);
    return fields;
}

std::string field(const Fields& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() || !it->second ? std::string() : *it->second;
}

// The display's texts and the state's readings they show, with the unit the display writes
// after each number.
const struct {
    std::string LiveDisplay::*text;
    const char* key;
    const char* unit;
} TextsOfState[] = {
    {&LiveDisplay::HumidQty, "humidity_pct", "%"},
    {&LiveDisplay::SoilQty, "soil_pct", "%"},
    {&LiveDisplay::LightQty, "light_pct", "%"},
    {&LiveDisplay::WaterQty, "water_pct", "%"},
    {&LiveDisplay::TempQtyC0, "temperature_c", "C"},
    {&LiveDisplay::TempQtyF0, "temperature_f", "F"},
    {&LiveDisplay::BaromQty, "pressure_mb", "mB"},
    {&LiveDisplay::WindQtyK0, "wind_kph", ""},
    {&LiveDisplay::WindQtyM0, "wind_mph", ""},
    {&LiveDisplay::Degrees, "wind_direction_deg", ""},
    {&LiveDisplay::ForceW, "beaufort", ""},
    {&LiveDisplay::TempQtyC1, "chill_c", "C"},
    {&LiveDisplay::TempQtyF1, "chill_f", "F"},
};

// A whole number argument in [least, most], or the fallback (with `bad` set when given and not
// one), as the station reads it.
long wholeArgument(const QueryArguments& a, const char* name, long fallback, long least, long most,
                   std::string& bad) {
    auto it = a.find(name);
    if (it == a.end()) return fallback;
    try {
        return wholeOption(name, it->second, least, most);
    } catch (const UsageError& e) {
        bad = e.what();
        return fallback;
    }
}

const char* argument(const QueryArguments& a, const char* name) {
    auto it = a.find(name);
    return it == a.end() ? nullptr : it->second.c_str();
}

}  // namespace

std::string displayTextsOfState(const std::string& state) {
    const Fields fields = fieldsOf(state);
    LiveDisplay d;
    d.SampleCount.clear();  // the hub is told no count of polls
    for (const auto& t : TextsOfState) {
        const std::string number = field(fields, t.key);
        d.*t.text = number.empty() ? std::string() : number + t.unit;
    }
    d.Picture1Visible = field(fields, "rain_flag") == "1";
    return displayTextsJson(d);
}

// A station's page files, made at its first request and kept (the server sends them from
// here), and its archive history while it is among the recent ones.
struct HubStationWeb::Site {
    std::vector<StaticFile> files;
    std::shared_ptr<ArchiveHistory> history;
};

HubStationWeb::HubStationWeb(Hub& hub, std::string chartJs)
    : hub_(hub), chartJs_(std::move(chartJs)) {}

HubStationWeb::~HubStationWeb() = default;

HubStationWeb::Site& HubStationWeb::site(const std::string& node) {
    // Under mutex_.
    std::unique_ptr<Site>& s = sites_[node];
    if (s) return *s;
    s = std::make_unique<Site>();
    WebOptions o;
    o.stationName = node;
    o.chartJs = chartJs_;
    o.archivePath = hub_.options().archive;
    s->files = staticFiles(o, false, "/station/" + node);
    // The chart library is the same file for every station: one copy is kept.
    for (auto it = s->files.begin(); it != s->files.end(); ++it)
        if (it->path == ChartJsPath) {
            if (!chart_) chart_ = std::make_unique<StaticFile>(std::move(*it));
            s->files.erase(it);
            break;
        }
    return *s;
}

std::shared_ptr<ArchiveHistory> HubStationWeb::history(const std::string& node) {
    std::lock_guard<std::mutex> lock(mutex_);
    Site& s = site(node);
    recent_.remove(node);
    recent_.push_front(node);
    if (!s.history)
        s.history = std::make_shared<ArchiveHistory>(hub_.options().archive,
                                                     ArchiveStation{node, hub_.options().passfile});
    // The connections of the stations asked least recently are closed (a question being
    // answered keeps its own until it is done).
    while (recent_.size() > OpenHistories) {
        sites_[recent_.back()]->history.reset();
        recent_.pop_back();
    }
    return s.history;
}

bool HubStationWeb::hasState(const std::string& node) {
    const std::optional<HubStation> s = hub_.station(node);
    return s && !s->state.empty();
}

std::string HubStationWeb::currentOf(const std::string& node) {
    const std::optional<HubStation> s = hub_.station(node);
    if (!s) return {};
    const std::string link = s->state.empty() ? "waiting" : hub_.offline(*s) ? "offline" : "up";
    // The state carries the derived readings already, after the measured ones.
    return currentJson(s->state, link, "archive",
                       s->state.empty() ? std::string() : displayTextsOfState(s->state));
}

StationAnswer HubStationWeb::answer(const std::string& node, const std::string& path,
                                    const QueryArguments& arguments) {
    const std::optional<HubStation> s = hub_.station(node);
    if (!s) return {problem(MHD_HTTP_NOT_FOUND, "not found")};
    if (path == "/events") return {{}, nullptr, true};
    if (path == "/api/current") return {{MHD_HTTP_OK, JsonType, currentOf(node) + "\n", false}};
    if (path == "/api/history") return {historyReply(node, arguments)};
    if (path == "/api/summary") return {summaryReply(node, arguments)};
    if (path == "/api/records") return {archiveReply(node, "records")};
    if (path == "/api/reports") return {archiveReply(node, "")};
    if (path.size() > ReportsPath.size() && path.rfind(ReportsPath, 0) == 0)
        return {archiveReply(node, path.substr(ReportsPath.size()))};
    if (path == "/api/alarms") return {alarmsReply(*s)};
    if (path == "/metrics") return {metricsReply(*s)};
    std::lock_guard<std::mutex> lock(mutex_);
    for (const StaticFile& f : site(node).files)
        if (path == f.path) return {{}, &f};
    if (path == ChartJsPath) {
        if (chart_) return {{}, chart_.get()};
        return {problem(MHD_HTTP_NOT_FOUND, "the chart library is not installed")};
    }
    return {problem(MHD_HTTP_NOT_FOUND, "not found")};
}

Reply HubStationWeb::historyReply(const std::string& node, const QueryArguments& a) {
    std::string bad;
    const long limit = wholeArgument(a, "limit", static_cast<long>(HistoryDefaultRows), 1,
                                     static_cast<long>(HistoryMaxRows), bad);
    const long step = wholeArgument(a, "step", 0, 0, 366L * 86400, bad);
    if (!bad.empty()) return problem(MHD_HTTP_BAD_REQUEST, bad);
    std::int64_t to = static_cast<std::int64_t>(std::floor(hub_.wallNow()));
    if (const char* t = argument(a, "to")) {
        auto v = queryTime(t, true);
        if (!v) return problem(MHD_HTTP_BAD_REQUEST, std::string("to: not a time: \"") + t + "\"");
        to = *v;
    }
    std::int64_t from = to - SecondsPerDay;
    if (const char* f = argument(a, "from")) {
        auto v = queryTime(f, false);
        if (!v)
            return problem(MHD_HTTP_BAD_REQUEST, std::string("from: not a time: \"") + f + "\"");
        from = *v;
    }
    if (from > to) return problem(MHD_HTTP_BAD_REQUEST, "from lies after to");
    const std::shared_ptr<ArchiveHistory> h = history(node);
    const HistoryPage page = h->rows(from, to, static_cast<std::size_t>(limit), step);
    std::string json = historyJson(
        h->kind(), {from, to, limit, static_cast<long>(HistoryDefaultRows), step}, page);
    // The link to the next page lies under the station's path too.
    const std::string next = "\"next\":\"/api/";
    if (const size_t at = json.rfind(next); at != std::string::npos)
        json.insert(at + next.size() - 5, "/station/" + node);
    return {MHD_HTTP_OK, JsonType, std::move(json), false};
}

Reply HubStationWeb::summaryReply(const std::string& node, const QueryArguments& a) {
    const LocalTime now = zonedTime(static_cast<std::int64_t>(std::floor(hub_.wallNow()))).local;
    std::string error;
    std::string json = summaryJson(*history(node), now, argument(a, "day"), argument(a, "month"),
                                   argument(a, "year"), error);
    if (!error.empty()) return problem(MHD_HTTP_BAD_REQUEST, error);
    return {MHD_HTTP_OK, JsonType, std::move(json), false};
}

// "records": /api/records; "": the months with a climate summary; "2003-07.txt": that one.
Reply HubStationWeb::archiveReply(const std::string& node, const std::string& what) {
    try {
        Archive a(hub_.options().archive, Archive::Mode::Read, 500,
                  ArchiveStation{node, hub_.options().passfile});
        if (what == "records")
            return {MHD_HTTP_OK, JsonType,
                    recordsJson(a, static_cast<std::int64_t>(std::floor(hub_.wallNow()))), false};
        if (what.empty()) {
            std::string json = "{\"months\":[";
            bool first = true;
            for (const std::string& m : reportMonths(a)) {
                json += (first ? "" : ",") + jsonString(m);
                first = false;
            }
            return {MHD_HTTP_OK, JsonType, json + "]}", false};
        }
        std::optional<std::string> text = reportOfName(a, what);
        if (!text) return problem(MHD_HTTP_NOT_FOUND, "no such report");
        return {MHD_HTTP_OK, TextType, std::move(*text), false};
    } catch (const ArchiveError& e) {
        return problem(MHD_HTTP_SERVICE_UNAVAILABLE,
                       std::string("the archive cannot be read: ") + e.what());
    }
}

// The alarms as the station last published them: each one's state and since when the hub
// heard it so. A station that publishes no alarms runs none: not found, as at such a station.
Reply HubStationWeb::alarmsReply(const HubStation& s) {
    if (s.alarms.empty()) return problem(MHD_HTTP_NOT_FOUND, "not found");
    std::string list;
    int active = 0;
    for (const auto& [name, on] : s.alarms) {
        active += on ? 1 : 0;
        auto since = s.alarmSince.find(name);
        const std::int64_t at = static_cast<std::int64_t>(
            std::floor(since == s.alarmSince.end() ? hub_.wallNow() : since->second));
        if (!list.empty()) list += ",";
        // The station publishes an alarm's state alone: what it watches, its rule and the value
        // that set it are not known here.
        list += "{\"name\":" + jsonString(name) +
                ",\"watches\":null,\"rule\":\"published by the station\",\"state\":" +
                (on ? "\"on\"" : "\"off\"") + ",\"since\":" + jsonString(isoTimeOfInstant(at)) +
                ",\"value\":null}";
    }
    return {MHD_HTTP_OK, JsonType,
            "{\"active\":" + std::to_string(active) + ",\"alarms\":[" + list + "]}\n", false};
}

// The station's gauges as its own /metrics writes them, from its last state.
Reply HubStationWeb::metricsReply(const HubStation& s) {
    WebFigures f;
    const Fields fields = fieldsOf(s.state);
    f.polled = !s.state.empty();
    f.linkUp = f.polled && !hub_.offline(s);
    f.values.fill(NAN);
    auto number = [&](std::string_view key) -> double {
        const std::string text = field(fields, std::string(key).c_str());
        if (text.empty()) return NAN;
        try {
            return std::stod(text);
        } catch (const std::exception&) {
            return NAN;
        }
    };
    for (const ReadingColumn& c : ReadingColumns)
        f.readings.*c.value = number(c.name);
    for (size_t i = 0; i < Channels.size(); ++i)
        if (Channels[i].kind != ChannelKind::Text) f.values[i] = number(Channels[i].name);
    f.sampled = f.polled;
    if (s.stateAt) f.lastPoll = hub_.wallNow() - (hub_.now() - *s.stateAt);
    // What only the station itself counts (its polls, its link failures, its web clients) and
    // the gust a state does not carry are left out rather than shown as nought.
    static const std::set<std::string, std::less<>> Unknown = {
        "nimbrel_wind_gust_meters_per_second", "nimbrel_polls_total", "nimbrel_link_failures_total",
        "nimbrel_web_event_clients", "nimbrel_web_requests_total"};
    const std::string all = prometheusText(f, {});
    std::string out;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        end = end == std::string::npos ? all.size() : end + 1;
        std::string_view line(all.data() + at, end - at);
        std::string_view name = line;
        if (name.rfind("# HELP ", 0) == 0 || name.rfind("# TYPE ", 0) == 0) name.remove_prefix(7);
        name = name.substr(0, name.find_first_of(" {"));
        if (!Unknown.count(name)) out += line;
        at = end;
    }
    return {MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", std::move(out), false};
}

}  // namespace nimbrel
