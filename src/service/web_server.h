#pragma once
// The station's web page and its machine interfaces, served by libmicrohttpd: one internal
// thread polls every connection with epoll, so the server's threads never touch the poll.
//
//   /                    the page (with /style.css, /app.js and Chart.js under /lib/)
//   /api/current         the state message of the last poll, with the link state (no-store)
//   /api/history         rows between two times, at most a bounded number, with a `next` link
//   /api/summary         a day's or a month's minimum, maximum and mean of each reading
//   /events              Server-Sent Events: one `state` event per poll, two a second at most
//   /metrics             Prometheus text
//
// A poll only stores its state in a small shared buffer (a string swapped under a mutex) and
// wakes the pacer thread; the pacer publishes the newest state as the event at most twice a
// second and resumes the event streams, which copy it out when their sockets take it. A slow
// client only ever misses states: nothing queues up for it, and no one waits for it.
#include "service/history_source.h"
#include "station/poll_listener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nimbrel {

class Clock;
class StationMetrics;

struct WebOptions {
    std::string address = "127.0.0.1";         // an IP address or a name that resolves to one
    int port = 8080;                           // 0: a free port (see WebServer::port)
    unsigned connectionLimit = 512;            // open connections, event streams included
    unsigned timeoutSeconds = 30;              // an idle connection is closed after this
    std::size_t connectionMemory = 16 * 1024;  // per connection: bounds the request head
    unsigned headerLimit = 64;                 // request header lines
    std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js";
    std::function<std::string()> alarms;  // the body of /api/alarms; empty: no alarms run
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
    void linkChanged(bool up, const LocalTime& at) override;
    void pollingStopped() override;

    // The memory history when there is no archive (for tests and a replay), else nullptr.
    MemoryHistory* memoryHistory();
    long eventClients() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The JSON of /api/current and of each `state` event: the state message (stateJson) with the
// link state ("waiting" before the first poll, "up", "down", "stopped"), the kind of history
// served and the display's texts as the main window shows them. `state` empty: no poll yet.
std::string currentJson(const std::string& state, const std::string& link,
                        const std::string& history, const std::string& displayTexts);
// The display's texts as a JSON object, named as the main window's controls.
std::string displayTextsJson(const LiveDisplay& display);

// The value of the Content-Security-Policy header: only the server's own origin.
inline constexpr const char* WebContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace nimbrel
