#include "service/web_server.h"

#include "logdata/export_time.h"
#include "platform/clock.h"
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "service/web_json.h"
#include "service/web_metrics.h"
#include "service/web_page.h"

#include <microhttpd.h>

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace nimbrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

const char* const JsonType = "application/json; charset=utf-8";
const char* const TextType = "text/plain; charset=utf-8";
const char* const ChartJsPath = "/lib/chart.min.js";

struct DisplayText {
    const char* key;
    std::string LiveDisplay::*text;
};
const DisplayText DisplayTexts[] = {
    {"HumidQty", &LiveDisplay::HumidQty},   {"SoilQty", &LiveDisplay::SoilQty},
    {"LightQty", &LiveDisplay::LightQty},   {"WaterQty", &LiveDisplay::WaterQty},
    {"TempQtyC0", &LiveDisplay::TempQtyC0}, {"TempQtyF0", &LiveDisplay::TempQtyF0},
    {"BaromQty", &LiveDisplay::BaromQty},   {"WindQtyK0", &LiveDisplay::WindQtyK0},
    {"WindQtyM0", &LiveDisplay::WindQtyM0}, {"Degrees", &LiveDisplay::Degrees},
    {"ForceW", &LiveDisplay::ForceW},       {"TempQtyC1", &LiveDisplay::TempQtyC1},
    {"TempQtyF1", &LiveDisplay::TempQtyF1}, {"SampleCount", &LiveDisplay::SampleCount},
};

// What a request gets: status, type, body and whether it may be kept by a cache.
struct Reply {
    unsigned status = MHD_HTTP_OK;
    const char* type = JsonType;
    std::string body;
    bool cacheable = false;
};

Reply problem(unsigned status, const std::string& message) {
    return {status, JsonType, "{\"error\":" + jsonString(message) + "}\n", false};
}

std::string argument(MHD_Connection* c, const char* name, bool& given) {
    const char* v = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
    given = v != nullptr;
    return v ? v : "";
}

// A whole number argument in [least, most], or nothing (with `bad` set) when given and not one.
long wholeArgument(MHD_Connection* c, const char* name, long fallback, long least, long most,
                   std::string& bad) {
    bool given = false;
    const std::string text = argument(c, name, given);
    if (!given) return fallback;
    try {
        return wholeOption(name, text, least, most);
    } catch (const UsageError& e) {
        bad = e.what();
        return fallback;
    }
}

// Decodes %XX in a path or a query argument in place, as the library would, except that "%00"
// stays as it is: a decoded NUL would end the text early ("/style.css%00.html" would read as
// "/style.css").
size_t unescape(void*, MHD_Connection*, char* s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    char* out = s;
    for (const char* in = s; *in;) {
        if (in[0] == '%' && in[1] && in[2] && hex(in[1]) >= 0 && hex(in[2]) >= 0 &&
            (in[1] != '0' || in[2] != '0')) {
            *out++ = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - s);
}

}  // namespace

// An open /events stream.
struct SseClient {
    WebServer::Impl* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::shared_ptr<const std::string> pending;  // what is being sent
    std::size_t offset = 0;
    std::uint64_t sentSeq = 0;     // the event it last took
    std::uint64_t shownState = 0;  // the poll state it last sent
    bool suspended = false;
};

struct WebServer::Impl {
    Impl(const WebOptions& o, const Clock& c, StationMetrics& m, const HistorySource* a)
        : options(o), clock(c), metrics(m), archive(a) {
        if (!archive) memory = std::make_unique<MemoryHistory>();
    }

    const HistorySource& history() const { return archive ? *archive : *memory; }

    bool start(std::string& error);
    void stop();
    void polled(const LiveDisplay& display, const LocalTime& at);
    void setLink(const std::string& link, bool failure);

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* upload,
                                size_t* uploadSize, void** state);
    static ssize_t readEvents(void* cls, uint64_t pos, char* buf, size_t max);
    static void endEvents(void* cls);

    MHD_Result answer(MHD_Connection* c, const std::string& url);
    MHD_Result queue(MHD_Connection* c, const Reply& reply);
    MHD_Result openEvents(MHD_Connection* c);
    Reply current();
    Reply historyReply(MHD_Connection* c);
    Reply summaryReply(MHD_Connection* c);
    Reply metricsReply();
    std::string currentLocked() const;
    void pace();
    void publish(std::shared_ptr<const std::string> e, std::uint64_t ofState);

    const WebOptions options;
    const Clock& clock;
    StationMetrics& metrics;
    const HistorySource* archive;
    std::unique_ptr<MemoryHistory> memory;
    std::string chartJs;  // the library's text, read once at the start
    MHD_Daemon* daemon = nullptr;
    int boundPort = 0;
    std::atomic<long> requests{0};

    // The last poll's state, written by the poll and read by the server's threads.
    mutable std::mutex stateMutex;
    std::condition_variable stateChanged;
    std::string state;         // stateJson of the last poll
    std::string displayTexts;  // its texts
    std::string link = "waiting";
    std::uint64_t stateSeq = 0;
    WebFigures figures;
    bool pacing = false;

    // The event the streams send, at most two a second, and the streams.
    std::mutex eventMutex;
    std::shared_ptr<const std::string> event;
    std::uint64_t eventSeq = 0;
    std::uint64_t eventState = 0;  // the poll state the event carries; 0: a keep-alive comment
    std::set<SseClient*> clients;
    bool stopping = false;
    std::thread pacer;
    LocalZone zone;  // the poll's own
};

std::string currentJson(const std::string& state, const std::string& link,
                        const std::string& history, const std::string& displayTexts) {
    std::string json = state.size() > 1 && state.back() == '}'
                           ? state.substr(0, state.size() - 1) + ","
                           : std::string("{\"time\":null,");
    json += "\"link\":" + jsonString(link) + ",\"history\":" + jsonString(history) +
            ",\"display\":" + (displayTexts.empty() ? std::string("null") : displayTexts) + "}";
    return json;
}

std::string displayTextsJson(const LiveDisplay& d) {
    std::string json = "{";
    for (const DisplayText& t : DisplayTexts)
        json += jsonString(t.key) + ":" + jsonString(d.*t.text) + ",";
    json += "\"Picture1\":";
    json += d.Picture1Visible ? "true" : "false";
    return json + "}";
}

std::string WebServer::Impl::currentLocked() const {
    return currentJson(state, link, history().kind(), displayTexts);
}

bool WebServer::Impl::start(std::string& error) {
    {
        std::ifstream in(options.chartJs, std::ios::binary);
        if (in) chartJs.assign(std::istreambuf_iterator<char>(in), {});
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.port);
    const int rc = ::getaddrinfo(options.address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "http: cannot use the address " + options.address + ": " + ::gai_strerror(rc);
        return false;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool ipv6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (ipv6) flags |= MHD_USE_IPv6;
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_CONNECTION_LIMIT, options.connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
        options.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemory,
        MHD_OPTION_UNESCAPE_CALLBACK, &unescape, nullptr, MHD_OPTION_END);
    if (!daemon) {
        error = "http: cannot listen on " + (ipv6 ? "[" + options.address + "]" : options.address) +
                ":" + std::to_string(options.port) + ": " + std::strerror(errno);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    boundPort = info ? info->port : options.port;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        pacing = true;
    }
    pacer = std::thread([this] { pace(); });
    return true;
}

void WebServer::Impl::stop() {
    if (!daemon) return;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        pacing = false;
    }
    stateChanged.notify_all();
    if (pacer.joinable()) pacer.join();
    // Suspended streams must run again before the server may stop: they end at once.
    publish(nullptr, 0);
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

void WebServer::Impl::polled(const LiveDisplay& display, const LocalTime& at) {
    // Built before the lock: the poll holds it only to swap the strings.
    std::string s = stateJson(display, at);
    std::string texts = displayTextsJson(display);
    const Readings readings = readingsOf(display);
    const std::int64_t local = daysFromCivil(at.year, at.month, at.day) * SecondsPerDay +
                               at.hour * 3600 + at.minute * 60 + at.second;
    const std::int64_t instant = zone.instantOfLocal(local);
    if (memory) memory->add(readings, instant);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        state.swap(s);
        displayTexts.swap(texts);
        link = "up";
        ++stateSeq;
        figures.polled = true;
        figures.readings = readings;
        ++figures.polls;
        figures.lastPoll = static_cast<double>(instant);
        figures.linkUp = true;
    }
    stateChanged.notify_one();
}

void WebServer::Impl::setLink(const std::string& to, bool failure) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (link == to) return;
        link = to;
        ++stateSeq;
        figures.linkUp = to == "up";
        if (failure) ++figures.linkFailures;
    }
    stateChanged.notify_one();
}

// Makes `e` the event the streams send next (nullptr: the server stops) and wakes the streams
// that wait for one. They are resumed outside the lock, which a stream's end takes inside the
// library; a suspended connection is never closed meanwhile, so none is resumed after its end.
void WebServer::Impl::publish(std::shared_ptr<const std::string> e, std::uint64_t ofState) {
    std::vector<MHD_Connection*> waiting;
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        if (e) {
            event = std::move(e);
            eventState = ofState;
            ++eventSeq;
        } else {
            stopping = true;
        }
        for (SseClient* c : clients)
            if (c->suspended) {
                c->suspended = false;
                waiting.push_back(c->connection);
            }
    }
    for (MHD_Connection* c : waiting)
        MHD_resume_connection(c);
}

// The pacer: publishes the newest state as the event, at most once per EventSpacingSeconds, and
// wakes the streams; a comment every KeepAliveSeconds keeps idle streams open (and finds the
// clients that went away).
void WebServer::Impl::pace() {
    const auto spacing = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(EventSpacingSeconds));
    const auto keepAlive = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(KeepAliveSeconds));
    std::uint64_t published = 0;
    auto lastEvent = SteadyClock::now() - spacing;
    std::unique_lock<std::mutex> lock(stateMutex);
    while (pacing) {
        const bool fresh = stateSeq != published;
        const auto now = SteadyClock::now();
        if (fresh && now >= lastEvent + spacing) {
            published = stateSeq;
            const std::string text = "event: state\ndata: " + currentLocked() + "\n\n";
            lock.unlock();
            lastEvent = now;
            auto e = std::make_shared<const std::string>(text);
            publish(std::move(e), published);
            lock.lock();
            continue;
        }
        if (!fresh && now >= lastEvent + keepAlive) {
            lock.unlock();
            lastEvent = now;
            publish(std::make_shared<const std::string>(": keep-alive\n\n"), 0);
            lock.lock();
            continue;
        }
        stateChanged.wait_until(lock, fresh ? lastEvent + spacing : lastEvent + keepAlive);
    }
}

MHD_Result WebServer::Impl::onRequest(void* cls, MHD_Connection* connection, const char* url,
                                      const char* method, const char*, const char*,
                                      size_t* uploadSize, void** state) {
    auto* self = static_cast<Impl*>(cls);
    // The first call has only the head: a request with a body is refused before it is read.
    const bool read = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                      std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    // Tags of a request between the calls: its head was taken, a body came with it.
    static char headTaken, bodyCame;
    if (*state == nullptr) {
        *state = &headTaken;
        if (!read) {
            Reply r = problem(MHD_HTTP_METHOD_NOT_ALLOWED, "read-only: GET and HEAD only");
            return self->queue(connection, r);
        }
        const int headers =
            MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
        if (headers < 0 || static_cast<unsigned>(headers) > self->options.headerLimit)
            return self->queue(connection, problem(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                                   "too many header lines"));
        return MHD_YES;  // answered on the next call, once the request is whole
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body on a GET: dropped, then refused
        *state = &bodyCame;
        return MHD_YES;
    }
    if (*state == &bodyCame)
        return self->queue(connection, problem(MHD_HTTP_BAD_REQUEST, "a GET carries no body"));
    return self->answer(connection, url);
}

MHD_Result WebServer::Impl::answer(MHD_Connection* c, const std::string& url) {
    requests.fetch_add(1, std::memory_order_relaxed);
    if (url == "/events") return openEvents(c);
    if (url == "/api/current") return queue(c, current());
    if (url == "/api/history") return queue(c, historyReply(c));
    if (url == "/api/summary") return queue(c, summaryReply(c));
    if (url == "/metrics") return queue(c, metricsReply());
    if (url == "/api/alarms" && options.alarms)
        return queue(c, Reply{MHD_HTTP_OK, JsonType, options.alarms(), false});
    if (url == ChartJsPath) {
        if (chartJs.empty())
            return queue(c, problem(MHD_HTTP_NOT_FOUND, "the chart library is not installed"));
        MHD_Response* r =
            MHD_create_response_from_buffer(chartJs.size(), chartJs.data(), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/javascript; charset=utf-8");
        MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "max-age=86400");
        MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(r, "Content-Security-Policy", WebContentSecurityPolicy);
        const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
        MHD_destroy_response(r);
        return ok;
    }
    for (const WebAsset& a : webAssets())
        if (url == a.path) return queue(c, {MHD_HTTP_OK, a.type, std::string(a.body), true});
    // Only the paths above: anything else, dots or encoded dots included, is not found.
    return queue(c, problem(MHD_HTTP_NOT_FOUND, "not found"));
}

MHD_Result WebServer::Impl::queue(MHD_Connection* c, const Reply& reply) {
    MHD_Response* r = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL,
                            reply.cacheable ? "no-cache" : "no-store");
    MHD_add_response_header(r, "Content-Security-Policy", WebContentSecurityPolicy);
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result ok = MHD_queue_response(c, reply.status, r);
    MHD_destroy_response(r);
    return ok;
}

Reply WebServer::Impl::current() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return {MHD_HTTP_OK, JsonType, currentLocked() + "\n", false};
}

Reply WebServer::Impl::historyReply(MHD_Connection* c) {
    std::string bad;
    const long limit = wholeArgument(c, "limit", static_cast<long>(HistoryDefaultRows), 1,
                                     static_cast<long>(HistoryMaxRows), bad);
    const long step = wholeArgument(c, "step", 0, 0, 366L * 86400, bad);
    if (!bad.empty()) return problem(MHD_HTTP_BAD_REQUEST, bad);
    bool fromGiven = false, toGiven = false;
    const std::string fromText = argument(c, "from", fromGiven);
    const std::string toText = argument(c, "to", toGiven);
    std::int64_t to = instantOf(clock.now());
    if (toGiven) {
        auto t = queryTime(toText, true);
        if (!t) return problem(MHD_HTTP_BAD_REQUEST, "to: not a time: \"" + toText + "\"");
        to = *t;
    }
    std::int64_t from = to - SecondsPerDay;
    if (fromGiven) {
        auto t = queryTime(fromText, false);
        if (!t) return problem(MHD_HTTP_BAD_REQUEST, "from: not a time: \"" + fromText + "\"");
        from = *t;
    }
    if (from > to) return problem(MHD_HTTP_BAD_REQUEST, "from lies after to");

    const HistorySource& h = history();
    const HistoryPage page = h.rows(from, to, static_cast<std::size_t>(limit), step);
    std::string json = "{\"history\":" + jsonString(h.kind()) +
                       ",\"from\":" + jsonString(isoTimeOfInstant(from)) +
                       ",\"to\":" + jsonString(isoTimeOfInstant(to)) + ",\"rows\":[";
    bool first = true;
    for (const HistoryRow& r : page.rows) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"time\":" + jsonString(isoTimeOfInstant(r.time)) +
                ",\"interval_s\":" + std::to_string(r.interval) +
                ",\"polls\":" + std::to_string(r.polls);
        for (const ReadingColumn& col : ReadingColumns)
            json += ",\"" + std::string(col.name) + "\":" + jsonNumber(r.readings.*col.value, 2);
        json += ",\"wind_gust_kph\":" + jsonNumber(r.wind_gust_kph, 2) + "}";
    }
    json += "],\"next\":";
    if (page.next) {
        std::string next = "/api/history?from=" + urlEncoded(isoTimeOfInstant(*page.next)) +
                           "&to=" + urlEncoded(isoTimeOfInstant(to));
        if (limit != static_cast<long>(HistoryDefaultRows))
            next += "&limit=" + std::to_string(limit);
        if (step) next += "&step=" + std::to_string(step);
        json += jsonString(next);
    } else {
        json += "null";
    }
    return {MHD_HTTP_OK, JsonType, json + "}\n", false};
}

Reply WebServer::Impl::summaryReply(MHD_Connection* c) {
    bool dayGiven = false, monthGiven = false;
    const std::string day = argument(c, "day", dayGiven);
    const std::string month = argument(c, "month", monthGiven);
    if (dayGiven && monthGiven) return problem(MHD_HTTP_BAD_REQUEST, "day or month, not both");
    auto digits = [](const std::string& s, std::size_t at, std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (!isDigit(s[i])) return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 1;
    std::string period;
    if (monthGiven) {
        if (month.size() != 7 || month[4] != '-' || !digits(month, 0, 4, y) ||
            !digits(month, 5, 2, m) || m < 1 || m > 12)
            return problem(MHD_HTTP_BAD_REQUEST, "month: YYYY-MM, not \"" + month + "\"");
        period = month;
    } else {
        if (dayGiven) {
            if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !digits(day, 0, 4, y) ||
                !digits(day, 5, 2, m) || !digits(day, 8, 2, d) || m < 1 || m > 12 || d < 1 ||
                daysFromCivil(y, m, d) != daysFromCivil(y, m, 1) + d - 1 ||
                (d > 28 && daysFromCivil(y, m, d) >=
                               daysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1)))
                return problem(MHD_HTTP_BAD_REQUEST, "day: YYYY-MM-DD, not \"" + day + "\"");
            period = day;
        } else {
            const LocalTime now = clock.now();
            y = now.year;
            m = now.month;
            d = now.day;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
            period = buf;
        }
    }
    LocalZone z;
    std::int64_t fromDay = daysFromCivil(y, m, monthGiven ? 1 : d);
    std::int64_t toDay =
        monthGiven ? daysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) : fromDay + 1;
    const std::int64_t from = z.instantOfLocal(fromDay * SecondsPerDay);
    const std::int64_t to = z.instantOfLocal(toDay * SecondsPerDay);
    const HistorySource& h = history();
    std::string json = "{\"history\":" + jsonString(h.kind()) +
                       ",\"period\":" + jsonString(period) + ",\"readings\":[";
    bool first = true;
    for (const HistorySummary& s : h.summary(from, to)) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"reading\":" + jsonString(s.reading) + ",\"min\":" + jsonNumber(s.min, 2) +
                ",\"min_time\":" + jsonString(isoTimeOfInstant(s.min_time)) +
                ",\"max\":" + jsonNumber(s.max, 2) +
                ",\"max_time\":" + jsonString(isoTimeOfInstant(s.max_time)) +
                ",\"mean\":" + jsonNumber(s.mean, 2) + ",\"count\":" + std::to_string(s.count) +
                "}";
    }
    return {MHD_HTTP_OK, JsonType, json + "]}\n", false};
}

Reply WebServer::Impl::metricsReply() {
    WebFigures f;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        f = figures;
    }
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        f.eventClients = static_cast<long>(clients.size());
    }
    f.requests = requests.load();
    return {MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8",
            prometheusText(f, metrics.entries()), false};
}

MHD_Result WebServer::Impl::openEvents(MHD_Connection* c) {
    auto* client = new SseClient;
    client->server = this;
    client->connection = c;
    {
        // The stream starts with the newest state, then follows the events.
        std::string first = "retry: 2000\n\n";
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (figures.polled) first += "event: state\ndata: " + currentLocked() + "\n\n";
            client->shownState = stateSeq;
        }
        client->pending = std::make_shared<const std::string>(std::move(first));
        std::lock_guard<std::mutex> lock(eventMutex);
        client->sentSeq = eventSeq;
        clients.insert(client);
    }
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Impl::readEvents,
                                                        client, &Impl::endEvents);
    if (!r) {
        endEvents(client);
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Content-Security-Policy", WebContentSecurityPolicy);
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

ssize_t WebServer::Impl::readEvents(void* cls, uint64_t, char* buf, size_t max) {
    auto* client = static_cast<SseClient*>(cls);
    Impl* self = client->server;
    std::lock_guard<std::mutex> lock(self->eventMutex);
    if (self->stopping) return MHD_CONTENT_READER_END_OF_STREAM;
    if (!client->pending || client->offset >= client->pending->size()) {
        if (client->sentSeq != self->eventSeq && self->eventState != 0 &&
            self->eventState <= client->shownState)
            client->sentSeq = self->eventSeq;  // the state it started with: not again
        if (client->sentSeq == self->eventSeq || !self->event) {
            // Nothing new: off the event loop until the pacer publishes the next event.
            client->suspended = true;
            MHD_suspend_connection(client->connection);
            return 0;
        }
        client->pending = self->event;
        client->offset = 0;
        client->sentSeq = self->eventSeq;
        if (self->eventState) client->shownState = self->eventState;
    }
    const std::size_t n = std::min(max, client->pending->size() - client->offset);
    std::memcpy(buf, client->pending->data() + client->offset, n);
    client->offset += n;
    return static_cast<ssize_t>(n);
}

void WebServer::Impl::endEvents(void* cls) {
    auto* client = static_cast<SseClient*>(cls);
    {
        std::lock_guard<std::mutex> lock(client->server->eventMutex);
        client->server->clients.erase(client);
    }
    delete client;
}

WebServer::WebServer(const WebOptions& options, const Clock& clock, StationMetrics& metrics,
                     const HistorySource* archive)
    : impl_(std::make_unique<Impl>(options, clock, metrics, archive)) {}

WebServer::~WebServer() {
    stop();
}

bool WebServer::start(std::string& error) {
    return impl_->start(error);
}

int WebServer::port() const {
    return impl_->boundPort;
}

void WebServer::stop() {
    impl_->stop();
}

void WebServer::polled(const LiveDisplay& display, const LocalTime& at) {
    impl_->polled(display, at);
}

void WebServer::linkChanged(bool up, const LocalTime&) {
    impl_->setLink(up ? "up" : "down", !up);
}

void WebServer::pollingStopped() {
    impl_->setLink("stopped", false);
}

MemoryHistory* WebServer::memoryHistory() {
    return impl_->memory.get();
}

long WebServer::eventClients() const {
    std::lock_guard<std::mutex> lock(impl_->eventMutex);
    return static_cast<long>(impl_->clients.size());
}

}  // namespace nimbrel
