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

const char* const HttpHelp =
    "Web page options (the station in a browser, JSON and Prometheus metrics):\n"
    "  --http [ADDR:]PORT     serve the page on ADDR (default 127.0.0.1 and ::1: this computer\n"
    "                         only) and PORT; 0.0.0.0:PORT (IPv4) or [::]:PORT (IPv4 and IPv6)\n"
    "                         serve every network this computer is on, to anyone who reaches\n"
    "                         it, without a login\n"
    "  --http-name NAME       a name the page is asked for by (repeatable; [http] names = A, B);\n"
    "                         besides it only addresses, localhost and this computer's name\n"
    "                         are answered, anything else gets 421\n"
    "The page / shows the readings live and charts of the archive (without --archive: of the\n"
    "polls since the start, kept in memory); /api/current, /api/history?from=&to=,\n"
    "/api/summary?day=|month=|year=, /events (Server-Sent Events) and /metrics (Prometheus)\n"
    "serve programs. Everything is read-only.\n";

const char* const StationHelp =
    "The station (NimbrelStation.conf only): [station] name = and location = give the name and\n"
    "the place the web page shows.\n";

// [ADDR:]PORT: a bare port, ADDR:PORT or [IPv6]:PORT.
void listenOption(const std::string& option, const std::string& text, WebOptions& o) {
    const bool digitsOnly =
        !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digitsOnly) {
        o.port = static_cast<int>(wholeOption(option + " port", text, 0, 65535));
        return;
    }
    std::string host;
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
    const char* section() const override { return "station"; }
    const char* help() const override { return StationHelp; }
    int takeOption(const std::vector<std::string>&, size_t) override { return 0; }
    void takeKey(const std::string& key, const std::string& value) override {
        if (key == "name") {
            name = value;
        } else if (key == "location") {
            location = value;
        } else {
            throw UsageError("unknown key (the keys of [station]: name, location)");
        }
    }
    bool enabled() const override { return !name.empty() || !location.empty(); }
    PollListener* start(const StationContext&, std::string&) override { return this; }
    void stop() override {}
    void polled(const LiveDisplay&, const LocalTime&) override {}

    std::string name, location;
};

// Names: a comma- or blank-separated list.
void addNames(const std::string& text, std::vector<std::string>& names) {
    std::string name;
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
}

class HttpService : public StationService {
  public:
    const char* section() const override { return "http"; }
    const char* help() const override { return HttpHelp; }

    int takeOption(const std::vector<std::string>& args, size_t i) override {
        if (args[i] == "--http-name") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw UsageError("--http-name needs a NAME");
            addNames(args[i + 1], options_.names);
            return 2;
        }
        if (args[i] != "--http") return 0;
        if (i + 1 >= args.size()) throw UsageError("--http needs [ADDR:]PORT");
        listenOption("--http", args[i + 1], options_);
        enabled_ = true;
        return 2;
    }

    void takeKey(const std::string& key, const std::string& value) override {
        if (key == "names") {
            addNames(value, options_.names);
            return;
        }
        if (key != "listen") throw UsageError("unknown key (the keys of [http]: listen, names)");
        listenOption(key, value, options_);
        enabled_ = true;
    }

    bool enabled() const override { return enabled_; }

    PollListener* start(const StationContext& context, std::string& error) override {
        // The archive, when one runs, is the history; else the server keeps the polls itself.
        const HistorySource* archive = nullptr;
        WebOptions options = options_;
        options.err = context.err;
        for (StationService* s : context.started) {
            if (auto* h = dynamic_cast<HistoryService*>(s)) archive = h->historySource();
            if (auto* p = dynamic_cast<ArchiveProvider*>(s)) options.archivePath = p->archivePath();
            if (auto* info = dynamic_cast<StationInfoService*>(s)) {
                options.stationName = info->name;
                options.stationLocation = info->location;
            }
        }
        if (AlarmBoard* alarms = findAlarmBoard(context.started))
            options.alarms = [alarms] { return alarms->alarmsJson(); };
        server_ = std::make_unique<WebServer>(options, context.clock, context.metrics, archive);
        if (!server_->start(error)) {
            server_.reset();
            return nullptr;  // an address or port that cannot be had: the machine's state
        }
        const std::string shown = options_.address.empty() ? "127.0.0.1" : options_.address;
        const bool v6 = shown.find(':') != std::string::npos;
        std::fprintf(context.err, "http: the station's page is at http://%s%s%s:%d/%s\n",
                     v6 ? "[" : "", shown.c_str(), v6 ? "]" : "", server_->port(),
                     archive ? "" : " (history: the polls since the start, no archive)");
        std::fflush(context.err);
        return server_.get();
    }

    void stop() override {
        if (server_) server_->stop();
    }

    bool failedAtRuntime() const override { return true; }

  private:
    WebOptions options_;
    bool enabled_ = false;
    std::unique_ptr<WebServer> server_;
};

}  // namespace

std::unique_ptr<StationService> makeStationInfoService() {
    return std::make_unique<StationInfoService>();
}

std::unique_ptr<StationService> makeHttpService() {
    return std::make_unique<HttpService>();
}

}  // namespace nimbrel
