#include "service/archive_records.h"
#include "service/climate_report.h"
#include "service/option_values.h"
#include "service/web_json.h"
#include "service/web_server_impl.h"
#include "service/web_summary.h"

namespace nimbrel {

namespace {

constexpr std::string_view ReportsPath = "/reports/";

std::string argument(const QueryArguments& a, const char* name, bool& given) {
    const char* v = a.find(name);
    given = v != nullptr;
    return v ? v : "";
}

// A whole number argument in [least, most], or nothing (with `bad` set) when given and not one.
long wholeArgument(const QueryArguments& a, const char* name, long fallback, long least, long most,
                   std::string& bad) {
    bool given = false;
    const std::string text = argument(a, name, given);
    if (!given) return fallback;
    try {
        return wholeOption(name, text, least, most);
    } catch (const UsageError& e) {
        bad = e.what();
        return fallback;
    }
}
}  // namespace

// The answers that read the history or the archive are worked out on the query worker (defer).
MHD_Result WebServer::Impl::answer(MHD_Connection* c, const std::string& url,
                                   RequestState& request) {
    requests.fetch_add(1, std::memory_order_relaxed);
    if (url == "/events") return openEvents(c);
    if (url == "/api/current") return queue(c, current());
    if (url == "/api/history")
        return defer(c, request, [this, a = QueryArguments(c)] { return historyReply(a); });
    if (url == "/api/summary")
        return defer(c, request, [this, a = QueryArguments(c)] { return summaryReply(a); });
    if (url == "/metrics") return queue(c, metricsReply());
    if (url == "/api/records") return defer(c, request, [this] { return recordsReply(); });
    if (url == "/api/reports") return defer(c, request, [this] { return reportReply(""); });
    if (url.size() > ReportsPath.size() && url.rfind(ReportsPath, 0) == 0)
        return defer(c, request,
                     [this, name = url.substr(ReportsPath.size())] { return reportReply(name); });
    if (url == "/api/alarms" && options.alarms)
        return queue(c, Reply{MHD_HTTP_OK, JsonType, options.alarms(), false});
    for (const StaticFile& f : files)
        if (url == f.path) return queueFile(c, f);
    if (url == ChartJsPath)
        return queue(c, problem(MHD_HTTP_NOT_FOUND, "the chart library is not installed"));
    // Only the paths above: anything else, dots or encoded dots included, is not found.
    return queue(c, problem(MHD_HTTP_NOT_FOUND, "not found"));
}

Reply WebServer::Impl::current() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return {MHD_HTTP_OK, JsonType, currentLocked() + "\n", false};
}

Reply WebServer::Impl::historyReply(const QueryArguments& a) {
    std::string bad;
    const long limit = wholeArgument(a, "limit", static_cast<long>(HistoryDefaultRows), 1,
                                     static_cast<long>(HistoryMaxRows), bad);
    const long step = wholeArgument(a, "step", 0, 0, 366L * 86400, bad);
    if (!bad.empty()) return problem(MHD_HTTP_BAD_REQUEST, bad);
    bool fromGiven = false, toGiven = false;
    const std::string fromText = argument(a, "from", fromGiven);
    const std::string toText = argument(a, "to", toGiven);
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
    return {
        MHD_HTTP_OK, JsonType,
        historyJson(h.kind(), {from, to, limit, static_cast<long>(HistoryDefaultRows), step}, page),
        false};
}

Reply WebServer::Impl::summaryReply(const QueryArguments& a) {
    auto arg = [&a](const char* name) { return a.find(name); };
    std::string error;
    std::string json =
        summaryJson(history(), clock.now(), arg("day"), arg("month"), arg("year"), error);
    if (!error.empty()) return problem(MHD_HTTP_BAD_REQUEST, error);
    return {MHD_HTTP_OK, JsonType, std::move(json), false};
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
Archive* WebServer::Impl::readArchive(std::string& error) {
    if (options.archivePath.empty()) return nullptr;
    if (!reading) {
        try {
            reading = std::make_unique<Archive>(options.archivePath, Archive::Mode::Read);
        } catch (const ArchiveError& e) {
            error = e.what();  // not made yet by the recorder, say: asked again next time
            return nullptr;
        }
    }
    return reading.get();
}

Reply WebServer::Impl::recordsReply() {
    if (options.archivePath.empty())
        return problem(MHD_HTTP_NOT_FOUND, "no archive: the station keeps no records");
    std::lock_guard<std::mutex> lock(archiveMutex);
    std::string error;
    Archive* a = readArchive(error);
    if (!a) return problem(MHD_HTTP_SERVICE_UNAVAILABLE, "the archive cannot be read: " + error);
    try {
        return {MHD_HTTP_OK, JsonType, recordsJson(*a, instantOf(clock.now())), false};
    } catch (const ArchiveError& e) {
        reading.reset();
        return problem(MHD_HTTP_SERVICE_UNAVAILABLE, e.what());
    }
}

// `name` "2003-07.txt" or "2003.txt": that report as text; "": the months that have one, as
// {"months":["2003-07",...]}.
Reply WebServer::Impl::reportReply(const std::string& name) {
    if (options.archivePath.empty())
        return problem(MHD_HTTP_NOT_FOUND, "no archive: the station keeps no reports");
    std::lock_guard<std::mutex> lock(archiveMutex);
    std::string error;
    Archive* a = readArchive(error);
    if (!a) return problem(MHD_HTTP_SERVICE_UNAVAILABLE, "the archive cannot be read: " + error);
    try {
        if (name.empty()) {
            std::string json = "{\"months\":[";
            bool first = true;
            for (const std::string& m : reportMonths(*a)) {
                json += (first ? "" : ",") + jsonString(m);
                first = false;
            }
            return {MHD_HTTP_OK, JsonType, json + "]}", false};
        }
        std::optional<std::string> text = reportOfName(*a, name);
        if (!text) return problem(MHD_HTTP_NOT_FOUND, "no such report");
        return {MHD_HTTP_OK, TextType, std::move(*text), false};
    } catch (const ArchiveError& e) {
        reading.reset();
        return problem(MHD_HTTP_SERVICE_UNAVAILABLE, e.what());
    }
}

}  // namespace nimbrel
