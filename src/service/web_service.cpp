// The web page as a station service: --http [ADDR:]PORT, [http] listen = [ADDR:]PORT, and its
// start, after the archive whose history it serves.
#include "service/alarm_board.h"
#include "service/history_source.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "service/web_server.h"

#include <memory>

namespace nimbrel {

namespace {

const char* const HttpHelp =
    "Web page options (the station in a browser, JSON and Prometheus metrics):\n"
    "  --http [ADDR:]PORT     serve the page on ADDR (default 127.0.0.1: this computer only)\n"
    "                         and PORT; 0.0.0.0:PORT or [::]:PORT serve every network this\n"
    "                         computer is on, to anyone who reaches it, without a login\n"
    "The page / shows the readings live and charts of the archive (without --archive: of the\n"
    "polls since the start, kept in memory); /api/current, /api/history?from=&to=,\n"
    "/api/summary?day=|month=, /events (Server-Sent Events) and /metrics (Prometheus) serve\n"
    "programs. Everything is read-only.\n";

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

class HttpService : public StationService {
  public:
    const char* section() const override { return "http"; }
    const char* help() const override { return HttpHelp; }

    int takeOption(const std::vector<std::string>& args, size_t i) override {
        if (args[i] != "--http") return 0;
        if (i + 1 >= args.size()) throw UsageError("--http needs [ADDR:]PORT");
        listenOption("--http", args[i + 1], options_);
        enabled_ = true;
        return 2;
    }

    void takeKey(const std::string& key, const std::string& value) override {
        if (key != "listen") throw UsageError("unknown key (the keys of [http]: listen)");
        listenOption(key, value, options_);
        enabled_ = true;
    }

    bool enabled() const override { return enabled_; }

    PollListener* start(const StationContext& context, std::string& error) override {
        // The archive, when one runs, is the history; else the server keeps the polls itself.
        const HistorySource* archive = nullptr;
        for (StationService* s : context.started)
            if (auto* h = dynamic_cast<HistoryService*>(s)) archive = h->historySource();
        WebOptions options = options_;
        if (AlarmBoard* alarms = findAlarmBoard(context.started))
            options.alarms = [alarms] { return alarms->alarmsJson(); };
        server_ = std::make_unique<WebServer>(options, context.clock, context.metrics, archive);
        if (!server_->start(error)) {
            server_.reset();
            return nullptr;
        }
        const bool v6 = options_.address.find(':') != std::string::npos;
        std::fprintf(context.err, "http: the station's page is at http://%s%s%s:%d/%s\n",
                     v6 ? "[" : "", options_.address.c_str(), v6 ? "]" : "", server_->port(),
                     archive ? "" : " (history: the polls since the start, no archive)");
        std::fflush(context.err);
        return server_.get();
    }

    void stop() override {
        if (server_) server_->stop();
    }

  private:
    WebOptions options_;
    bool enabled_ = false;
    std::unique_ptr<WebServer> server_;
};

}  // namespace

std::unique_ptr<StationService> makeHttpService() {
    return std::make_unique<HttpService>();
}

}  // namespace nimbrel
