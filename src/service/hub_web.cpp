/*
 * Serves the hub's own page, its station list and its metrics over HTTP, and hands paths under
 * /station/NODE/ to stationWeb_. A request reaches HubWebRequests::respond() on its connection's
 * thread, route() picks the answer, and respond() or station() makes the response; answer() runs
 * the same routing on a URL without the server. An event stream outlives that call: readEvents()
 * feeds it from an EventStream, which endEvents() frees with the response. The streams share
 * stopping_, guarded by streamMutex_, and the count streams_. stop() has to end the connection
 * threads before this object goes, since they use it.
 */
#include "service/hub_web.h"

#include "service/web_json.h"
#include "service/web_page.h"
#include "service/web_reply.h"
#include "service/web_server.h"

#include "service/mqtt_record.h"
#include "service/node_name.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <chrono>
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
    // An empty unit leaves the brackets out of the column's heading: "Rain", but "Humidity (%)".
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

// A state message taken apart. field() gives an empty text both for a key the message lacks and
// for one that is null, so the page shows an empty cell for either; stationsJson() walks the
// fields itself and writes null for the second.
struct State {
    std::map<std::string, std::optional<std::string>> fields;
    // Only whether a key is in here counts: stationsJson() then writes its value as a JSON string.
    // The bool is not read.
    std::map<std::string, bool> isText;
    std::string field(const char* key) const {
        auto it = fields.find(key);
        return it == fields.end() || !it->second ? std::string() : *it->second;
    }
};

// A station that has sent no state gives an empty State, so its row on the page has empty cells
// and its "readings" in the JSON are {}.
State stateOf(const HubStation& s) {
    State st;
    if (!s.state.empty()) parseFlatJson(s.state, st.fields, st.isText);
    return st;
}

// Picks the unit by size, so that the number stays short: 90 gives "90 s", 120 gives "2 min", 5400
// gives "90 min" and 7200 gives "2.0 h". A negative age counts as 0.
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

// The class names here (offline, online, link, alarm, note) are the ones pageHtml() writes;
// renaming one needs both places.
const char* const Style =
    "body{font-family:'Liberation Sans',sans-serif;margin:1.5em;color:#1b1b1b;background:#f6f7f9}"
    "h1{font-size:1.4em}table{border-collapse:collapse;background:#fff}"
    "th,td{padding:.35em .8em;border-bottom:1px solid #ddd;text-align:right}"
    "th:first-child,td:first-child{text-align:left;white-space:nowrap}"
    "tr.offline td{color:#888;background:#fbeaea}.link{font-weight:bold}"
    ".online .link{color:#17692e}.offline .link{color:#a11}td.alarm{color:#a11;font-weight:bold}"
    "p.note{color:#555;font-size:.9em}";

}  // namespace

// Opens nothing yet: the address is checked and the port bound in start(), which can report an
// error. route() and answer() work without it.
HubWeb::HubWeb(Hub& hub, std::string address, int port, std::string chartJs)
    : hub_(hub), address_(std::move(address)), port_(port), stationWeb_(hub, std::move(chartJs)) {}

// Connection threads use stationWeb_, streamMutex_ and the other members, so they have to be gone
// before those are destroyed.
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

// Builds the page anew for each request. It has no script: the refresh tag makes the browser load
// it again every 10 seconds. Texts that come from stations pass through html() before they enter
// the markup.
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
    // One copy of the list serves both the rows and the totals below them, so the number of
    // stations always agrees with the rows shown.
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
            // "1" becomes "yes" and any other value "no", but a missing reading stays empty, so
            // that an unknown state of the rain is not shown as "no".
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

// Gives the same stations as pageHtml(), for programs: all fields of the last state rather than
// the ones in Shown, ages as plain seconds, and null where the page says "never".
std::string HubWeb::stationsJson() {
    std::string j = "[";
    bool first = true;
    for (const HubStation& s : hub_.stations()) {
        const State st = stateOf(s);
        j += first ? "" : ",";
        first = false;
        // "link" is the verdict of hub_.offline(); "availability" is the text held for the
        // station, or null while that is empty, so the two can differ.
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

HubWeb::Routed HubWeb::route(const std::string& path, const QueryArguments& arguments) {
    Routed r;
    if (path == "/") {
        r.own = {200, "text/html; charset=utf-8", pageHtml()};
        return r;
    }
    if (path == "/api/stations") {
        r.own = {200, "application/json", stationsJson()};
        return r;
    }
    if (path == "/metrics") {
        r.own = {200, "text/plain; version=0.0.4", hub_.metricsText()};
        return r;
    }
    const std::string prefix = "/station/";
    if (path.rfind(prefix, 0) == 0) {
        // /station/NODE/...: the node's name is checked before it goes anywhere.
        r.station = true;
        // In "/station/north/api/current" the slash is at 14, so the node is "north" and
        // "/api/current" goes to stationWeb_. "/station/north" has no such slash and is not found:
        // the page itself is at "/station/north/".
        const size_t slash = path.find('/', prefix.size());
        const std::string node = path.substr(prefix.size(), slash - prefix.size());
        if (slash == std::string::npos || !isNodeName(node)) {
            r.stationAnswer.reply = problem(MHD_HTTP_NOT_FOUND, "not found");
            return r;
        }
        r.node = node;
        r.stationAnswer = stationWeb_.answer(node, path.substr(slash), arguments);
        return r;
    }
    r.own = {404, "text/plain; charset=utf-8", "Not found\n"};
    return r;
}

namespace {

// The value of a hex digit in either case, or -1 for another character, by which unescaped() tells
// a real %XX from a plain percent sign.
int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// %XX decoded, except "%00", which stays as it is: a decoded NUL would end the text early
// ("/station/north/app.js%00.html" would read as "/station/north/app.js"). In a query's
// argument a '+' is a space.
std::string unescaped(std::string_view s, bool plusIsSpace = false) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // The text is decoded in a single pass: "%2541" becomes "%41" and is not decoded again. A
        // percent sign without two hex digits after it, as in "50%" or "%zz", is kept as it
        // stands.
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0 &&
            (s[i + 1] != '0' || s[i + 2] != '0')) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 3;
        } else {
            out += plusIsSpace && s[i] == '+' ? ' ' : s[i];
            ++i;
        }
    }
    return out;
}

}  // namespace

// Answers a whole URL, query included, by the same route() the server uses, and returns the body
// as text. It takes over the splitting and decoding that libmicrohttpd does for a real request.
HubWeb::Answer HubWeb::answer(const std::string& url) {
    const size_t q = url.find('?');
    QueryArguments arguments;
    if (q != std::string::npos) {
        std::string_view query = std::string_view(url).substr(q + 1);
        // The query is split before it is decoded, so "%26" or "%3D" inside a value does not end
        // it. "limit=5&day" gives limit "5" and day an empty text; of a repeated name the last
        // value stays.
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const size_t eq = pair.find('=');
            arguments[unescaped(pair.substr(0, eq), true)] =
                eq == std::string_view::npos ? "" : unescaped(pair.substr(eq + 1), true);
            query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
        }
    }
    Routed r = route(unescaped(std::string_view(url).substr(0, q)), arguments);
    if (!r.station) return r.own;
    const StationAnswer& s = r.stationAnswer;
    if (s.file) return {200, s.file->type, s.file->body};
    // A stream cannot be returned as a text, so its current state stands in for it: the bare JSON,
    // without the "event:" and "data:" framing.
    if (s.events) return {200, "text/event-stream; charset=utf-8", stationWeb_.currentOf(r.node)};
    return {static_cast<int>(s.reply.status), s.reply.type, s.reply.body};
}

// An open event stream: the station's current state as an event each time it changes (looked
// at twice a second, as a station paces its events), a comment when idle.
struct HubWeb::EventStream {
    // Not owned. It stays valid because stop() ends the daemon, and with it the streams, before
    // the HubWeb goes.
    HubWeb* web;
    std::string node;
    // Compared with the whole new body, so a change of the link alone, such as "up" to "offline",
    // is sent as well.
    std::string shown;    // the state last sent
    std::string pending;  // what is being sent
    size_t offset = 0;
    std::chrono::steady_clock::time_point lastSent;
};

// Called by libmicrohttpd whenever it can take more of the stream, on the connection's own thread,
// which is why it may wait here. It returns the number of bytes put into buf, or the end mark once
// the hub stops.
ssize_t HubWeb::readEvents(void* cls, std::uint64_t, char* buf, size_t max) {
    auto* e = static_cast<EventStream*>(cls);
    HubWeb& web = *e->web;
    using namespace std::chrono;
    // Entered only when the last event has gone out completely, so a newer state never cuts into
    // one that is half sent.
    while (e->offset >= e->pending.size()) {
        {
            std::unique_lock<std::mutex> lock(web.streamMutex_);
            if (web.stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
        }
        // Asked after streamMutex_ is released, so that building the text holds up neither stop()
        // nor the other streams.
        const std::string now = web.stationWeb_.currentOf(e->node);
        if (now.empty()) return MHD_CONTENT_READER_END_OF_STREAM;  // (never forgotten)
        if (now != e->shown) {
            // Only the newest state is compared and sent; one that came and went between two looks
            // is skipped. The blank line ends the event, so the state's JSON has to be a single
            // line.
            e->shown = now;
            e->pending = "event: state\ndata: " + now + "\n\n";
        } else if (steady_clock::now() - e->lastSent >=
                   duration_cast<steady_clock::duration>(duration<double>(KeepAliveSeconds))) {
            // A line that starts with a colon is a comment in an event stream: it keeps the
            // connection in use without raising an event in the browser.
            e->pending = ": keep-alive\n\n";
        } else {
            std::unique_lock<std::mutex> lock(web.streamMutex_);
            // stop() wakes this wait early. Whatever ended it, the loop starts over and looks at
            // stopping_ before anything else.
            web.streamWake_.wait_for(lock, duration<double>(EventSpacingSeconds),
                                     [&] { return web.stopping_; });
            continue;
        }
        e->offset = 0;
        e->lastSent = steady_clock::now();
    }
    // An event larger than the buffer goes out in parts: with room for 4096 bytes, one of 5000 is
    // sent as 4096 and then 904, with offset marking where to go on.
    const size_t n = std::min(max, e->pending.size() - e->offset);
    std::memcpy(buf, e->pending.data() + e->offset, n);
    e->offset += n;
    return static_cast<ssize_t>(n);
}

// Runs when the response is destroyed, however the stream ended, and gives its place under
// EventLimit back. The count has to be lowered before the delete, as it is reached through e.
void HubWeb::endEvents(void* cls) {
    auto* e = static_cast<EventStream*>(cls);
    --e->web->streams_;
    delete e;
}

// The libmicrohttpd side of the requests.
struct HubWebRequests {
    // Works in place: decoding never makes a text longer, so the result and its closing NUL fit
    // where the text stood. The new length is returned, as libmicrohttpd expects.
    static size_t unescape(void*, MHD_Connection*, char* s) {
        const std::string out = unescaped(s);
        std::memcpy(s, out.data(), out.size());
        s[out.size()] = '\0';
        return out.size();
    }

    // Called once for each argument of the query; MHD_YES asks for the next. A name without a
    // value gets an empty text and a repeated one keeps its last value, as in answer().
    static MHD_Result takeArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
        (*static_cast<QueryArguments*>(cls))[key ? key : ""] = value ? value : "";
        return MHD_YES;
    }

    static MHD_Result respond(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, size_t* uploadSize,
                              void** state) {
        if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return MHD_NO;
        // libmicrohttpd calls this more than once for a request. self serves merely as a mark that
        // is not null, so nothing has to be freed when the request ends.
        if (*state == nullptr) {  // the head alone: answered once the request is whole
            *state = self;
            return MHD_YES;
        }
        // A GET or HEAD that brings a body gets no answer: MHD_NO closes the connection.
        if (*uploadSize) return MHD_NO;
        auto* web = static_cast<HubWeb*>(self);
        QueryArguments arguments;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &takeArgument, &arguments);
        const HubWeb::Routed routed = web->route(url, arguments);
        if (routed.station) return station(*web, connection, routed);
        const HubWeb::Answer& a = routed.own;
        // The body belongs to routed, which is gone when this function returns, while the response
        // may still be being sent; hence the copy.
        MHD_Response* r = MHD_create_response_from_buffer(
            a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(r, "Content-Type", a.type.c_str());
        MHD_add_response_header(r, "Cache-Control", "no-store");
        // The hub's page needs nothing but its inline style, so scripts, images and frames are all
        // refused. Anything added to the page that loads or runs has to be allowed here too.
        MHD_add_response_header(r, "Content-Security-Policy",
                                "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                                "form-action 'none'; frame-ancestors 'none'");
        MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
        const MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(a.status), r);
        MHD_destroy_response(r);
        return ok;
    }

    // A station's page and its answers, with the headers a station sends them with.
    static MHD_Result station(HubWeb& web, MHD_Connection* c, const HubWeb::Routed& routed) {
        const StationAnswer& s = routed.stationAnswer;
        if (s.file) return queueFile(c, *s.file);
        if (!s.events) return queueReply(c, s.reply);
        // The place is taken first and then compared with the limit. A refused request gives it
        // back here, an accepted one in endEvents().
        if (++web.streams_ > HubWeb::EventLimit) {
            --web.streams_;
            return queueReply(c, problem(MHD_HTTP_SERVICE_UNAVAILABLE,
                                         "too many event streams: try again later"));
        }
        auto* e = new HubWeb::EventStream{&web, routed.node, {}, {}, 0, {}};
        // The stream starts with the newest state, as a station's does.
        e->pending = "retry: 2000\n\n";
        // Left unset, the time could look long past and make a keep-alive due at once.
        e->lastSent = std::chrono::steady_clock::now();
        // For a station without a state, the "waiting" text counts as sent, so the first event
        // comes with its first state. Otherwise shown stays empty, differs from the current text,
        // and the state is sent right after the retry line.
        if (!web.stationWeb_.hasState(routed.node))
            e->shown = web.stationWeb_.currentOf(routed.node);
        MHD_Response* r = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 4096, &HubWeb::readEvents, e, &HubWeb::endEvents);
        // Without a response nobody will call endEvents(), so the stream and its place are given
        // back by hand.
        if (!r) {
            HubWeb::endEvents(e);
            return MHD_NO;
        }
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE,
                                "text/event-stream; charset=utf-8");
        MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        pageHeaders(r);
        const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
        // Drops only this function's hold: a queued response lives until its connection is done
        // with it. If queueing failed, this is the last hold, and endEvents() runs here.
        MHD_destroy_response(r);
        return ok;
    }
};

// Returns false with error filled when the address is no dotted IPv4 one or the daemon cannot
// start, for example because the port is taken.
bool HubWeb::start(std::string& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (::inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1) {
        error = "hub: --http " + address_ + " is no IPv4 address";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // Makes a start after a stop() possible: with the flag still set, each stream would end at
        // its first read.
        stopping_ = false;
    }
    // A thread for each connection: a station page's event stream waits in its own.
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL, 0, nullptr,
        nullptr, &HubWebRequests::respond, this, MHD_OPTION_SOCK_ADDR, &a,
        MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
        MHD_OPTION_UNESCAPE_CALLBACK, &HubWebRequests::unescape, nullptr, MHD_OPTION_END);
    if (!daemon_) {
        error = "hub: cannot serve on " + address_ + ":" + std::to_string(port_);
        return false;
    }
    // With port 0 the system chooses a free one; port_ then holds the port really bound.
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT))
        port_ = info->port;
    return true;
}

// May be called again, or without a start(): the daemon is stopped only if there is one, and the
// destructor relies on that.
void HubWeb::stop() {
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        stopping_ = true;
    }
    // Has to come before MHD_stop_daemon(), which waits for the connection threads: a sleeping
    // stream would otherwise hold it up until its wait runs out.
    streamWake_.notify_all();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace nimbrel
