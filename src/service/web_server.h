#pragma once
// The station's web page and its machine interfaces, served by libmicrohttpd: one internal
// thread polls every connection with epoll, so the server's threads never touch the poll.
//
//   /                    the page (with /style.css, /app.js, /favicon.svg and Chart.js under
//                        /lib/; these with an entity tag, gzip when the client takes it)
//   /api/current         the state message of the last poll, with the link state (no-store)
//   /api/history         rows between two times, at most a bounded number, with a `next` link
//   /api/summary         a day's, a month's or a year's minimum, maximum and mean of each reading
//   /api/records         the archive's records of today, yesterday, the month, the year, all time
//   /api/alarms          the alarms' states, when alarms run
//   /reports/YYYY-MM.txt the archive's climate summary of a month; /reports/YYYY.txt of a year
//   /events              Server-Sent Events: one `state` event per poll, two a second at most
//   /metrics             Prometheus text
//
// The answers that read the history or the archive run on a worker of their own (see
// web_queries.h), so a year of history never holds up /api/current or the event streams.
//
// A poll only stores its state in a small shared buffer (a string swapped under a mutex) and
// wakes the pacer thread; the pacer publishes the newest state as the event at most twice a
// second and resumes the event streams, which copy it out when their sockets take it. A slow
// client only ever misses states: nothing queues up for it, and no one waits for it.
//
// Connections are bounded per address and in all, each request head has a deadline (see
// HeadDeadlines), a request must name the station in its Host header (see HostNames), and every
// refusal carries the page's headers.
#include "service/history_source.h"
#include "station/poll_listener.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class Clock;
class StationMetrics;

struct WebOptions {
    std::string address;  // an IP address or a name; empty: this computer only (127.0.0.1, ::1)
    int port = 8080;      // 0: a free port (see WebServer::port)
    unsigned connectionLimit = 512;            // open connections, event streams included
    unsigned perAddressLimit = 64;             // of them from one address: more are refused
    unsigned eventLimit = 256;                 // open event streams: more get 503
    double headSeconds = 10;                   // to bring a whole request head, however slowly
    unsigned timeoutSeconds = 30;              // an idle connection is closed after this
    std::size_t connectionMemory = 64 * 1024;  // per connection: bounds the request head
    unsigned headerLimit = 64;                 // request header lines
    unsigned argumentLimit = 100;              // query arguments
    std::size_t targetLimit = 8 * 1024;        // the request target, path and query
    std::vector<std::string> names;            // names for the Host header beyond the usual
    std::string stationName;                   // [station] name, shown on the page
    std::string stationLocation;               // [station] location
    std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js";
    std::function<std::string()> alarms;  // the body of /api/alarms; empty: no alarms run
    std::string archivePath;  // the archive's file, for the records and reports; "": none
    // History, summary, records and report questions waiting or being answered at once (on
    // their own worker): more get 503.
    unsigned queryLimit = 32;
    std::FILE* err = nullptr;  // the line when questions are refused (none when null)
};

// Bounds of the machine interfaces.
inline constexpr std::size_t HistoryDefaultRows = 1000;
inline constexpr std::size_t HistoryMaxRows = 5000;
inline constexpr double EventSpacingSeconds = 0.5;  // at most two state events a second
inline constexpr double KeepAliveSeconds = 15;      // a comment on an idle event stream

class WebServer : public PollListener {
  public:
    // `archive` is the history to serve, or nullptr: the polls since the start, kept in memory.
    WebServer(const WebOptions& options, const Clock& clock, StationMetrics& metrics,
              const HistorySource* archive);
    ~WebServer() override;
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts serving; false with `error` (one line) when the address cannot be had.
    bool start(std::string& error);
    // The port it listens on (the one chosen when asked for 0).
    int port() const;
    // Ends every connection and the server; safe to call twice.
    void stop();

    void polled(const LiveDisplay& display, const LocalTime& at) override;
    // The same poll's derived readings (dew point, tendency, ...), which the state then carries.
    void sampled(std::shared_ptr<const Sample> sample) override;
    void linkChanged(bool up, const LocalTime& at) override;
    void pollingStopped() override;

    // The memory history when there is no archive (for tests and a replay), else nullptr.
    MemoryHistory* memoryHistory();
    long eventClients() const;
    // The history, summary, records and report questions waiting or being answered.
    long pendingQuestions() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The JSON of /api/current and of each `state` event: the state message (stateJson) with the
// link state ("waiting" before the first poll, "up", "down", "stopped"), the kind of history
// served and the display's texts as the main window shows them; the derived readings
// (derivedStateJson: ',"dew_point_c":9.3,...') after the measured ones, as the MQTT state has
// them. `state` empty: no poll yet.
std::string currentJson(const std::string& state, const std::string& link,
                        const std::string& history, const std::string& displayTexts,
                        const std::string& derived = {});
// The display's texts as a JSON object, named as the main window's controls.
std::string displayTextsJson(const LiveDisplay& display);

// The value of the Content-Security-Policy header: only the server's own origin.
inline constexpr const char* WebContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace nimbrel
