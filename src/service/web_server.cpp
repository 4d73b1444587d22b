/*
 * Serves the station over HTTP with libmicrohttpd and takes in what the poll reports. start()
 * brings up the helpers, the listening sockets and then the pacer thread; stop() takes them down
 * again. For a request the library calls onTarget, which makes its state, then onRequest for the
 * head, any body and the answer, then onCompleted, which frees that state. The poll's calls write
 * the shared state under stateMutex and raise stateSeq; the JSON is made later, by whoever reads
 * it through currentLocked().
 */
#include "service/web_server.h"
#include "service/web_server_impl.h"

#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/mqtt_publisher.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "service/web_guard.h"
#include "service/web_json.h"
#include "service/web_listen.h"
#include "service/web_metrics.h"
#include "service/web_page.h"
#include "service/web_reply.h"
#include "service/web_summary.h"

#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace nimbrel {

namespace {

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
    // Writing in place works because the text can only shrink: three characters become one, so
    // `out` does not overtake `in`.
    char* out = s;
    for (const char* in = s; *in;) {
        // The tests run left to right, so a '%' near the end does not read past the NUL. "%41"
        // becomes 4 * 16 + 1 = 65, 'A', while "%4" and "%zz" are copied as they stand. Each escape
        // is decoded once: "%2541" ends as "%41".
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

// Cuts the closing brace off `state` to add more members, so a state that is given must hold at
// least one. `derived` is empty or starts with its own comma: {"a":1} and ,"b":2 become
// {"a":1,"b":2, before the link follows. With no state yet, the time is null and `derived` is left
// out.
std::string currentJson(const std::string& state, const std::string& link,
                        const std::string& history, const std::string& displayTexts,
                        const std::string& derived) {
    // The derived readings follow the measured ones, as in the state message sent to MQTT.
    std::string json = state.size() > 1 && state.back() == '}'
                           ? state.substr(0, state.size() - 1) + derived + ","
                           : std::string("{\"time\":null,");
    json += "\"link\":" + jsonString(link) + ",\"history\":" + jsonString(history) +
            ",\"display\":" + (displayTexts.empty() ? std::string("null") : displayTexts) + "}";
    return json;
}

std::string displayTextsJson(const LiveDisplay& d) {
    std::string json = "{";
    for (const DisplayText& t : DisplayTexts)
        json += jsonString(t.key) + ":" + jsonString(d.*t.text) + ",";
    // Each text above left a comma behind it, so one more member has to follow.
    json += "\"Picture1\":";
    json += d.Picture1Visible ? "true" : "false";
    return json + "}";
}

// Call with stateMutex held: although const, it rewrites the cached texts. polled() clears
// stateMade, so the texts are made once however many readers come between two polls. Before the
// first poll stateMade is true and `state` empty, which currentJson() turns into a null time.
std::string WebServer::Impl::currentLocked() const {
    if (!stateMade) {
        state = stateJson(shown, shownAt);
        displayTexts = displayTextsJson(shown);
        stateMade = true;
    }
    return currentJson(state, link, history().kind(), displayTexts, derived);
}

// Binds `address` (on the port asked for, or the one the first socket got) and serves it.
bool WebServer::Impl::listen(const std::string& address, std::string& error) {
    Listener l;
    const bool ok = openListener(address, boundPort ? boundPort : options.port, l, error);
    listenFailure = l.failure;
    if (!ok) return false;
    const int fd = l.fd;
    const bool ipv6 = l.ipv6, any = l.any;
    const std::string& shown = l.shown;
    // Suspending must be allowed from the start, as event streams and deferred answers park their
    // connections until there is something to send.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (ipv6) flags |= any ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
    // The socket is already bound, so the port argument stays 0. The options are C varargs, which
    // are not converted: each value needs the type its option reads, unsigned for the limits and
    // the timeout, size_t for the memory.
    MHD_Daemon* d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, options.connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        options.perAddressLimit, MHD_OPTION_CONNECTION_TIMEOUT, options.timeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemory, MHD_OPTION_UNESCAPE_CALLBACK,
        &unescape, nullptr, MHD_OPTION_URI_LOG_CALLBACK, &Impl::onTarget, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
        &Impl::onCompleted, this, MHD_OPTION_END);
    if (!d) {
        error = "http: cannot serve " + shown + ": " + std::strerror(errno);
        return false;
    }
    if (!boundPort) boundPort = l.port;
    daemons.push_back(d);
    return true;
}

// The files, deadlines and query worker come before the sockets, since the library's thread may
// call back as soon as a daemon exists. A failure goes through stop(), which also ends a daemon
// that did start.
bool WebServer::Impl::start(std::string& error) {
    files = staticFiles(options, archive == nullptr);
    deadlines.start();
    startQueries();
    bool ok = false;
    if (options.address.empty()) {
        // This computer only, by either family: ::1 where the machine has IPv6. A free port
        // chosen for 127.0.0.1 may be taken on ::1: then another pair is tried.
        for (int attempt = 0; attempt < 8; ++attempt) {
            ok = listen("127.0.0.1", error);
            if (!ok) break;
            std::string v6;
            if (listen("::1", v6) || listenFailure == EADDRNOTAVAIL ||
                listenFailure == EAFNOSUPPORT)
                break;
            error = v6;
            ok = false;
            if (options.port != 0 || listenFailure != EADDRINUSE) break;
            // The first daemon goes too, and boundPort returns to 0, or listen() would ask for the
            // same port again.
            for (MHD_Daemon* d : daemons)
                MHD_stop_daemon(d);
            daemons.clear();
            boundPort = 0;
        }
    } else {
        ok = listen(options.address, error);
    }
    if (!ok) {
        stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        pacing = true;
    }
    pacer = std::thread([this] { pace(); });
    return true;
}

void WebServer::Impl::stop() {
    // The questions first: each suspended connection is resumed before the server stops.
    stopQueries();
    if (daemons.empty()) {
        deadlines.stop();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        pacing = false;
    }
    stateChanged.notify_all();
    // Joined before the last publish(), so the pacer cannot put out a newer event behind it. After
    // a failed start there is no thread to join.
    if (pacer.joinable()) pacer.join();
    // Suspended streams must run again before the server may stop: they end at once.
    publish(nullptr, 0);
    for (MHD_Daemon* d : daemons)
        MHD_stop_daemon(d);  // it closes the listening socket too
    daemons.clear();
    deadlines.stop();
}

void WebServer::Impl::polled(const LiveDisplay& display, const LocalTime& at) {
    // Copied before the lock: the poll holds it only to swap the copy in.
    LiveDisplay copy = display;
    const Readings readings = readingsOf(display);
    // Counts local wall-clock seconds: 01:02:03 adds 3600 + 120 + 3 = 3723 to the day's start. The
    // zone turns the sum into the instant that the history and the gusts use.
    const std::int64_t local = daysFromCivil(at.year, at.month, at.day) * SecondsPerDay +
                               at.hour * 3600 + at.minute * 60 + at.second;
    const std::int64_t instant = zone.instantOfLocal(local);
    if (memory) memory->add(readings, instant);
    bool news = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        std::swap(shown, copy);
        shownAt = at;
        stateMade = false;
        link = "up";
        // Read before stateSeq rises. With both at 7 the pacer has sent everything and needs
        // waking; at 8 against 7 it was woken for the earlier change already.
        news = stateSeq == publishedSeq;
        ++stateSeq;
        figures.polled = true;
        figures.readings = readings;
        ++figures.polls;
        figures.lastPoll = static_cast<double>(instant);
        figures.linkUp = true;
        // The gust: the highest speed of the last minute's polls (the front of a falling run).
        while (!gusts.empty() && gusts.back().second <= readings.wind_kph)
            gusts.pop_back();
        // After the loop above the speeds fall from front to back: 12, 9, 7 and then 10 leave 12,
        // 10. Of equal speeds the newer stays, as it lasts longer.
        gusts.emplace_back(instant, readings.wind_kph);
        // An entry 60 seconds old is dropped. The one just added is newer, so the deque cannot run
        // empty here.
        while (gusts.front().first <= instant - 60)
            gusts.pop_front();
        figures.gustKph = gusts.front().second;
    }
    if (news) stateChanged.notify_one();
}

void WebServer::Impl::sampled(const Sample& sample) {
    std::string d = derivedStateJson(sample.values);
    bool news = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The same text again is no news, but the first sample counts even if its text is empty.
        if (d == derived && figures.sampled) return;
        derived.swap(d);
        figures.sampled = true;
        figures.values = sample.values;
        news = stateSeq == publishedSeq;
        ++stateSeq;
    }
    if (news) stateChanged.notify_one();
}

void WebServer::Impl::setLink(const std::string& to, bool failure) {
    bool news = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // A repeated state changes nothing, so "down" reported twice counts one failure. polled()
        // sets "up" by itself, and a later report of it ends here.
        if (link == to) return;
        link = to;
        news = stateSeq == publishedSeq;
        ++stateSeq;
        figures.linkUp = to == "up";
        if (failure) ++figures.linkFailures;
    }
    if (news) stateChanged.notify_one();
}

// Runs at the request line, before the headers. What it returns becomes *state in onRequest.
void* WebServer::Impl::onTarget(void* cls, const char* uri, MHD_Connection*) {
    return requestOfTarget(uri, static_cast<Impl*>(cls)->options);
}

void WebServer::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
                                   MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        *socketContext = info ? self->deadlines.opened(info->connect_fd) : nullptr;
    } else {
        self->deadlines.closed(static_cast<HeadDeadlines::Entry*>(*socketContext));
        *socketContext = nullptr;
    }
}

// Runs however the request ended. The deadline entry stays, as the connection may carry another
// request; onConnection gives it up.
void WebServer::Impl::onCompleted(void* cls, MHD_Connection* c, void** state,
                                  MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info) self->deadlines.answered(static_cast<HeadDeadlines::Entry*>(info->socket_context));
}

MHD_Result WebServer::Impl::queue(MHD_Connection* c, const Reply& reply) {
    return queueReply(c, reply);
}

MHD_Result WebServer::Impl::onRequest(void* cls, MHD_Connection* connection, const char* url,
                                      const char* method, const char*, const char*,
                                      size_t* uploadSize, void** state) {
    auto* self = static_cast<Impl*>(cls);
    if (*state == nullptr) *state = new RequestState;  // (the first line always makes one)
    auto* request = static_cast<RequestState*>(*state);
    // The first call has only the head: a request that is refused is refused before its body.
    if (!request->headTaken) {
        request->headTaken = true;
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info)
            self->deadlines.headCame(static_cast<HeadDeadlines::Entry*>(info->socket_context));
        if (std::optional<Reply> r =
                refusalOf(connection, *request, method, self->options, self->hosts))
            return self->queue(connection, *r);
        return MHD_YES;  // answered on the next call, once the request is whole
    }
    // Zero tells the library the piece was used up, else it would hand it over again. No reply may
    // be queued while a body is coming, so bodyCame carries the refusal to the last call.
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body no header announced: dropped, then refused
        request->bodyCame = true;
        return MHD_YES;
    }
    if (request->bodyCame) {
        Reply r = problem(MHD_HTTP_BAD_REQUEST, "a GET or HEAD carries no body");
        r.close = true;
        return self->queue(connection, r);
    }
    // After defer() the connection sleeps; once it is resumed the library calls again, and the
    // finished reply goes out here instead of the question being asked twice.
    if (request->deferred) return self->sendDeferred(connection, *request);
    return self->answer(connection, url, *request);
}

// The clock, the metrics and the archive are held by reference or pointer and must outlive the
// server.
WebServer::WebServer(const WebOptions& options, const Clock& clock, StationMetrics& metrics,
                     const HistorySource* archive)
    : impl_(std::make_unique<Impl>(options, clock, metrics, archive)) {}

// The server's threads work on the Impl, so they must end before it is destroyed.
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

void WebServer::sampled(std::shared_ptr<const Sample> sample) {
    if (sample) impl_->sampled(*sample);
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

long WebServer::pendingQuestions() const {
    std::lock_guard<std::mutex> lock(impl_->queryMutex);
    return static_cast<long>(impl_->queryPending);
}

}  // namespace nimbrel
