// The web page as a station service: --http [ADDR:]PORT, [http] listen = [ADDR:]PORT, the
// names it answers to (--http-name NAME, [http] names = A, B), and its start, after the archive
// whose history it serves. The station's own name and place stand under [station].
#include "service/alarm_board.h"
#include "service/archive.h"
#include "service/history_source.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "service/web_server.h"

#include <memory>

namespace nimbrel {

namespace {

// [ADDR:]PORT: a bare port, ADDR:PORT or [IPv6]:PORT.
void listenOption(const std::string& option, const std::string& text, WebOptions& o) {
    // A bare port leaves o.address as it was; while that is empty, this computer only is served.
    // Empty text is no port and goes on to hostPortOption().
    const bool digitsOnly =
        !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digitsOnly) {
        o.port = static_cast<int>(wholeOption(option + " port", text, 0, 65535));
        return;
    }
    std::string host;
    // Starts at -1 so that a text without a port is told from port 0, which asks for a free one.
    // `o` is written after the test, so a refused text changes nothing in it.
    int port = -1;
    hostPortOption(option, text, host, port);
    if (port < 0) throw UsageError(option + " needs [ADDR:]PORT, not \"" + text + "\"");
    o.address = host;
    o.port = port;
}

// The station's name and place ([station] name =, location =), shown by the page. A service
// only in that it takes its section; it runs when either is given, with nothing to do.
class StationInfoService : public StationService, public PollListener {
  public:
    OptionTable& options() override { return table_; }
    bool enabled() const override { return !name.empty() || !location.empty(); }
    PollListener* start(const StationContext&, std::string&) override { return this; }
    void stop() override {}
    void polled(const LiveDisplay&, const LocalTime&) override {}

    // Public because HttpService::start() copies them into the server's options, which works only
    // when this service was started first.
    std::string name, location;

  private:
    OptionTable table_{
        "station",
        "The station (NimbrelStation.conf only): [station] name = and location = give the name "
        "and\n"
        "the place the web page shows.\n",
        0,
        nullptr,
        {
            {.key = "name",
             .keyHelp = "the station's name, which the web page shows",
             .example = "Roof",
             .take =
                 [this](const OptionValue& v) {
                     name = v.text;
                     return true;
                 }},
            {.key = "location",
             .keyHelp = "the station's place, which the web page shows",
             .example = "Garden",
             .take =
                 [this](const OptionValue& v) {
                     location = v.text;
                     return true;
                 }},
        }};
};

// Names: a comma- or blank-separated list.
void addNames(const std::string& text, std::vector<std::string>& names) {
    std::string name;
    // The added comma closes the last name, so nothing is left to do after the loop. "a, b" gives
    // "a" at its comma, nothing at the blank, as the name is empty then, and "b" at the added
    // comma. Names are appended, so repeated options add up.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
}

// Collects its options while they are parsed and builds the server from them in start(), together
// with what the services started before it offer: the history, the archive's path, the station's
// name and place, the alarms. One that starts later is not seen.
class HttpService : public StationService {
  public:
    OptionTable& options() override { return table_; }

    bool enabled() const override { return enabled_; }

    PollListener* start(const StationContext& context, std::string& error) override {
        // The archive, when one runs, is the history; else the server keeps the polls itself.
        const HistorySource* archive = nullptr;
        WebOptions options = options_;
        options.err = context.err;
        for (StationService* s : context.started) {
            // Separate tests, not a chain, so that one service may be both the history and the
            // archive's provider.
            if (auto* h = dynamic_cast<HistoryService*>(s)) archive = h->historySource();
            if (auto* p = dynamic_cast<ArchiveProvider*>(s)) options.archivePath = p->archivePath();
            if (auto* info = dynamic_cast<StationInfoService*>(s)) {
                options.stationName = info->name;
                options.stationLocation = info->location;
            }
        }
        // The function keeps a bare pointer to the board, so the board must live as long as the
        // server answers. Without a board options.alarms stays empty.
        if (AlarmBoard* alarms = findAlarmBoard(context.started))
            options.alarms = [alarms] { return alarms->alarmsJson(); };
        server_ = std::make_unique<WebServer>(options, context.clock, context.metrics, archive);
        if (!server_->start(error)) {
            server_.reset();
            return nullptr;  // an address or port that cannot be had: the machine's state
        }
        // Brackets keep an IPv6 address's colons apart from the one before the port. The port is
        // asked of the server, since with 0 it was chosen only at the start.
        const std::string shown = options_.address.empty() ? "127.0.0.1" : options_.address;
        const bool v6 = shown.find(':') != std::string::npos;
        std::fprintf(context.err, "http: the station's page is at http://%s%s%s:%d/%s\n",
                     v6 ? "[" : "", shown.c_str(), v6 ? "]" : "", server_->port(),
                     archive ? "" : " (history: the polls since the start, no archive)");
        std::fflush(context.err);
        // Still owned by server_: stop() ends the serving but keeps the object, so the caller's
        // pointer stays valid until this service is destroyed.
        return server_.get();
    }

    void stop() override {
        if (server_) server_->stop();
    }

    // A null from start() comes from the machine, such as a port in use; wrong option text was
    // thrown as UsageError before.
    bool failedAtRuntime() const override { return true; }

  private:
    WebOptions options_;
    bool enabled_ = false;
    std::unique_ptr<WebServer> server_;

    OptionTable table_{
        "http",
        "Web page options (the station in a browser, JSON and Prometheus metrics):\n",
        25,
        "The page / shows the readings live and charts of the archive (without --archive: of the\n"
        "polls since the start, kept in memory); /api/current, /api/history?from=&to=,\n"
        "/api/summary?day=|month=|year=, /events (Server-Sent Events) and /metrics (Prometheus)\n"
        "serve programs. Everything is read-only.\n",
        {
            {.flag = "--http",
             .value = "[ADDR:]PORT",
             .key = "listen",
             .missing = "--http needs [ADDR:]PORT",
             .help = "serve the page on ADDR (default 127.0.0.1 and ::1: this computer\n"
                     "only) and PORT; 0.0.0.0:PORT (IPv4) or [::]:PORT (IPv4 and IPv6)\n"
                     "serve every network this computer is on, to anyone who reaches\n"
                     "it, without a login",
             .example = "8080",
             .take =
                 [this](const OptionValue& v) {
                     listenOption(v.shown, v.text, options_);
                     // Set after listenOption(), which throws on bad text. Names alone do not turn
                     // the service on.
                     enabled_ = true;
                     return true;
                 }},
            {.flag = "--http-name",
             .value = "NAME",
             .key = "names",
             .missing = "--http-name needs a NAME",
             .help = "a name the page is asked for by (repeatable; [http] names = A, B);\n"
                     "besides it only addresses, localhost and this computer's name\n"
                     "are answered, anything else gets 421",
             .example = "weather.lan",
             .take =
                 [this](const OptionValue& v) {
                     // An empty name is an error on the command line, while an empty list in the
                     // configuration just adds none.
                     if (v.from == OptionFrom::Line && v.text.empty())
                         throw UsageError("--http-name needs a NAME");
                     addNames(v.text, options_.names);
                     return true;
                 }},
        }};
};

}  // namespace

// The class stays private here; HttpService still recognises it among the started services by
// dynamic_cast.
std::unique_ptr<StationService> makeStationInfoService() {
    return std::make_unique<StationInfoService>();
}

std::unique_ptr<StationService> makeHttpService() {
    return std::make_unique<HttpService>();
}

}  // namespace nimbrel
