#pragma once
// The web server's inside, shared by its parts: the listening and the requests
// (web_server.cpp), the event streams and their pacer (web_events.cpp), the answers of the
// paths (web_routes.cpp) and the worker of the history's and archive's answers (web_queries.cpp).
#include "platform/calendar_time.h"
#include "platform/clock.h"
#include "service/archive.h"
#include "service/service_worker.h"
#include "service/station_service.h"
#include "service/web_guard.h"
#include "service/web_metrics.h"
#include "service/web_queries.h"
#include "service/web_reply.h"
#include "service/web_server.h"
#include "station/live_display.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {

using SteadyClock = std::chrono::steady_clock;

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
        : options(o), clock(c), metrics(m), archive(a), hosts(o.address, o.names),
          deadlines(o.headSeconds), queries("http", "questions", o.queryLimit, o.err) {
        if (!archive) memory = std::make_unique<MemoryHistory>();
    }

    const HistorySource& history() const { return archive ? *archive : *memory; }

    bool start(std::string& error);
    void stop();
    void polled(const LiveDisplay& display, const LocalTime& at);
    void sampled(const Sample& sample);
    void setLink(const std::string& link, bool failure);

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* upload,
                                size_t* uploadSize, void** state);
    static void* onTarget(void* cls, const char* uri, MHD_Connection* connection);
    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static void onCompleted(void* cls, MHD_Connection* connection, void** state,
                            MHD_RequestTerminationCode code);
    static ssize_t readEvents(void* cls, uint64_t pos, char* buf, size_t max);
    static void endEvents(void* cls);

    bool listen(const std::string& address, std::string& error);
    MHD_Result answer(MHD_Connection* c, const std::string& url, RequestState& request);
    MHD_Result queue(MHD_Connection* c, const Reply& reply);
    MHD_Result openEvents(MHD_Connection* c);
    Reply current();
    Reply historyReply(const QueryArguments& a);
    Reply summaryReply(const QueryArguments& a);
    Reply metricsReply();
    Reply recordsReply();
    Reply reportReply(const std::string& name);
    // The archive opened for reading, at the first question (nullptr: none, or it cannot be
    // read yet); call with archiveMutex held.
    Archive* readArchive(std::string& error);
    std::string currentLocked() const;
    // Hands `work` to the query worker and suspends the connection (or refuses it at once when
    // too many questions wait); the answer goes out through sendDeferred.
    MHD_Result defer(MHD_Connection* c, RequestState& request, std::function<Reply()> work);
    MHD_Result sendDeferred(MHD_Connection* c, RequestState& request);
    void startQueries();
    void takeQuery(const WebQuery& q);
    void stopQueries();
    void pace();
    void publish(std::shared_ptr<const std::string> e, std::uint64_t ofState);

    const WebOptions options;
    const Clock& clock;
    StationMetrics& metrics;
    const HistorySource* archive;
    std::unique_ptr<MemoryHistory> memory;
    HostNames hosts;
    HeadDeadlines deadlines;
    std::vector<StaticFile> files;  // the page and its files, built once at the start
    std::vector<MHD_Daemon*> daemons;
    int boundPort = 0;
    int listenFailure = 0;  // errno of the last socket that could not listen
    std::atomic<long> requests{0};

    // The last poll's state, written by the poll and read by the server's threads. The poll
    // leaves its display; its texts are made when a reader asks for them (the events go out
    // twice a second, the polls come some 40 times), by the reader, under the lock.
    mutable std::mutex stateMutex;
    std::condition_variable stateChanged;
    LiveDisplay shown;                 // the last poll's display
    LocalTime shownAt{};               // and its time
    mutable bool stateMade = true;     // state and displayTexts are those of `shown`
    mutable std::string state;         // stateJson of the last poll
    mutable std::string displayTexts;  // its texts
    std::string derived;               // its derived readings (derivedStateJson)
    std::string link = "waiting";
    std::uint64_t stateSeq = 0;
    // The state the pacer sent last: only a change after it wakes the pacer, not each poll
    // while it waits out the spacing.
    std::uint64_t publishedSeq = 0;
    WebFigures figures;
    std::deque<std::pair<std::int64_t, double>> gusts;  // the last minute's highest speeds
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

    // The archive's reading connection for the records and reports, one question at a time.
    std::mutex archiveMutex;
    std::unique_ptr<Archive> reading;

    // The questions handed to the query worker and not yet answered, and those refused for
    // want of room (said once for each stretch, as the worker's own drops are).
    std::mutex queryMutex;
    unsigned queryPending = 0;
    long queryRefused = 0, refusedSaid = 0;
    bool refusedSaying = false;
    std::atomic<bool> queriesEnding{false};  // the server stops: waiting questions are let go
    ServiceWorker<WebQuery> queries;         // last: it ends first
};

}  // namespace nimbrel
