// The Weather Underground upload: the request, its answer, and the service with its options and
// its [wunderground] keys.
#include "service/wu_upload.h"

#include "service/service_health.h"
#include "service/station_file.h"
#include "service/station_service.h"
#include "service/web_json.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#ifndef NIMBREL_VERSION
#define NIMBREL_VERSION "unknown"
#endif

namespace nimbrel {

namespace {

inline constexpr double MillibarsPerInchOfMercury = 33.8638866667;
inline constexpr size_t MostAnswerBytes = 65536;
inline constexpr long ConnectSeconds = 15;
inline constexpr long RequestSeconds = 30;

std::string utcText(std::int64_t instant) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// An answer as it comes in: kept up to MostAnswerBytes. A longer one is no answer of the
// protocol; its transfer is ended there (a length the server announces is not relied on: the
// answer may come without one).
struct Answer {
    std::string body;
    std::uint64_t read = 0;
    bool tooLong = false;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
    auto* answer = static_cast<Answer*>(out);
    const size_t n = size * count;
    answer->read += n;
    if (answer->body.size() + n > MostAnswerBytes) {
        answer->tooLong = true;
        return 0;  // ends the transfer
    }
    answer->body.append(data, n);
    return n;
}

// The first line of an answer, trimmed, printable ASCII only, at most 100 characters.
std::string firstLine(const std::string& body) {
    std::string line = body.substr(0, body.find_first_of("\r\n"));
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](unsigned char c) { return c < 0x20 || c > 0x7e; }),
               line.end());
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    line = line.substr(start, line.find_last_not_of(' ') - start + 1);
    if (line.size() > 100) line = line.substr(0, 100) + "...";
    return line;
}

bool isSuccessAnswer(const std::string& body) {
    std::string_view line(body);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line == "success";
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string wuQuery(const WuOptions& o, const UploadSample& s) {
    std::string q = "action=updateraw&ID=" + urlEncoded(o.station) +
                    "&PASSWORD=" + urlEncoded(o.key) + "&dateutc=" + urlEncoded(utcText(s.utc));
    const Readings& r = s.readings;
    auto add = [&q](const char* name, double value, int decimals) {
        if (std::isfinite(value))
            q += std::string("&") + name + "=" + uploadNumber(value, decimals);
    };
    add("tempf", r.temperature_f, 1);
    add("humidity", r.humidity_pct, 0);
    add("baromin", r.pressure_mb / MillibarsPerInchOfMercury, 2);
    add("windspeedmph", r.wind_mph, 1);
    add("winddir", r.wind_direction_deg, 0);
    add("windgustmph", s.gustMph, 1);
    add("soilmoisture", r.soil_pct, 0);
    add("dewptf", s.dewPointC * 9 / 5 + 32, 1);
    return q + "&softwaretype=" + urlEncoded(std::string("Nimbrel ") + NIMBREL_VERSION);
}

std::string urlWithoutQuery(const std::string& url) {
    std::string u = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = u.find("://");
    const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t path = u.find('/', authority);
    const size_t at = u.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at != std::string::npos && at >= authority) u.erase(authority, at + 1 - authority);
    return u;
}

WuUploader::WuUploader(const WuOptions& options, const Clock& clock, std::FILE* err,
                       StationMetrics& metrics)
    : Uploader({"wu", urlWithoutQuery(options.url), options.interval, options.interval}, clock, err,
               metrics),
      options_(options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    hide(options_.key);
    hide(urlEncoded(options_.key));
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (easy_) {
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // the key goes nowhere else
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, ConnectSeconds);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT, RequestSeconds);
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Nimbrel/" NIMBREL_VERSION);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &collect);
    }
}

WuUploader::~WuUploader() {
    stop();
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
}

UploadResult WuUploader::send(const UploadSample& sample) {
    if (!easy_ || !multi_) return {UploadOutcome::Failed, "cannot make an HTTP client"};
    const std::string url = options_.url +
                            (options_.url.find('?') == std::string::npos ? "?" : "&") +
                            wuQuery(options_, sample);
    Answer answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error);
    curl_multi_add_handle(multi_, easy_);
    bool done = false;
    CURLcode code = CURLE_OK;
    while (!done && !stopping()) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg == CURLMSG_DONE) {
                code = m->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        curl_waitfd wake{wakeFd(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi_, &wake, 1, 1000, nullptr);
    }
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
    answerBytes_ = answer.read;
    if (!done) return {UploadOutcome::Failed, "stopped"};
    const std::string& body = answer.body;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const std::string line = firstLine(body);
    const std::string shown =
        "HTTP " + std::to_string(status) + (line.empty() ? std::string() : " \"" + line + "\"");
    if (answer.tooLong)
        return {UploadOutcome::Failed, "an answer longer than " +
                                           std::to_string(MostAnswerBytes / 1024) + " KB (" +
                                           shown + "); the transfer was ended there"};
    if (code != CURLE_OK)
        return {UploadOutcome::Failed, error[0] ? error : curl_easy_strerror(code)};
    if (status == 401 || status == 403 ||
        lower(body).find("invalidpasswordid") != std::string::npos)
        return {UploadOutcome::Rejected, "the station ID or key is wrong (" + shown + ")"};
    if (status != 200) return {UploadOutcome::Failed, "answered " + shown};
    // The protocol's one answer of a report taken: the line "success", nothing else on it.
    if (!isSuccessAnswer(body)) return {UploadOutcome::Failed, "answered " + shown};
    return {UploadOutcome::Sent, {}};
}

namespace {

class WuService : public StationService, public ServiceHealth {
  public:
    Kind healthKind() const override { return Kind::Upload; }
    bool failing() const override { return uploader_ && uploader_->failing(); }

    OptionTable& options() override { return table_; }

    bool enabled() const override { return !options_.station.empty(); }

    PollListener* start(const StationContext& context, std::string& error) override {
        WuOptions o = options_;
        if (const char* key = std::getenv(WuKeyVariable); key && *key) {
            o.key = key;
        } else if (!keyFile_.empty()) {
            try {
                o.key =
                    readSecretFile(keyFile_[0] == '/' ? keyFile_ : context.folder + "/" + keyFile_);
            } catch (const UsageError& e) {
                error = std::string("wu key: ") + e.what();
                return nullptr;
            }
        } else {
            error = std::string("wu: no station key: set ") + WuKeyVariable +
                    " or key_file in [wunderground] of " + StationFileName;
            return nullptr;
        }
        uploader_ = std::make_unique<WuUploader>(o, context.clock, context.err, context.metrics);
        if (!uploader_->start(error)) {
            uploader_.reset();
            return nullptr;
        }
        return uploader_.get();
    }

    void stop() override {
        if (uploader_) uploader_->stop();
    }

  private:
    WuOptions options_;
    std::string keyFile_;
    std::unique_ptr<WuUploader> uploader_;

    OptionTable table_{
        "wunderground",
        "Weather Underground options (the upload protocol of personal weather stations):\n",
        25,
        "The first report goes with the first poll: the time in UTC, temperature (F), humidity,\n"
        "pressure (inches of mercury), wind speed, direction and the gust of the interval (mph),\n"
        "soil moisture. A failure is tried again after 1 second, doubling up to the interval; a\n"
        "refused key ends the uploads. The recording goes on.\n",
        {
            {.flag = "--wu-station",
             .value = "ID",
             .key = "station",
             .help = "upload as the station ID; the key comes from the environment\n"
                     "variable NIMBREL_WU_KEY (or the file key_file of [wunderground]\n"
                     "in NimbrelStation.conf names), never from the command line",
             .example = "IROOF1",
             .take =
                 [this](const OptionValue& v) {
                     const std::string& value = v.text;
                     const bool plain =
                         !value.empty() && value.size() <= 64 &&
                         std::all_of(value.begin(), value.end(), [](unsigned char c) {
                             return std::isalnum(c) || c == '-' || c == '_' || c == '.';
                         });
                     if (!plain)
                         throw UsageError(v.shown +
                                          " needs a station ID of letters and digits, not \"" +
                                          value + "\"");
                     options_.station = value;
                     return true;
                 }},
            {.key = "key_file",
             .keyHelp = "the file of the station's key (readable by its owner only; in the "
                        "program folder unless absolute)",
             .example = "wu.key",
             .take =
                 [this](const OptionValue& v) {
                     if (v.text.empty()) throw UsageError("needs a file name");
                     keyFile_ = v.text;
                     return true;
                 }},
            {.flag = "--wu-key",
             .kind = OptionKind::Refused,
             .refusal = ": the key never stands on the command line; set NIMBREL_WU_KEY or "
                        "key_file in [wunderground]",
             .take = nullptr},
            {.flag = "--wu-password",
             .kind = OptionKind::Refused,
             .refusal = ": the key never stands on the command line; set NIMBREL_WU_KEY or "
                        "key_file in [wunderground]",
             .take = nullptr},
            {.flag = "--wu-url",
             .value = "URL",
             .key = "url",
             .fallback = WuDefaultUrl,
             .help = "the upload URL (default the service's own; another service that\n"
                     "takes the same request, PWSweather say, through its URL)",
             .needs = "--wu-station ID",
             .example = "https://pws.example.org/update",
             .take =
                 [this](const OptionValue& v) {
                     const std::string& value = v.text;
                     const std::string l = lower(value);
                     const bool web = (l.rfind("https://", 0) == 0 && l.size() > 8) ||
                                      (l.rfind("http://", 0) == 0 && l.size() > 7);
                     if (!web || value.find_first_of(" \t\r\n") != std::string::npos)
                         throw UsageError(v.shown + " needs an http:// or https:// URL, not \"" +
                                          urlWithoutQuery(value) + "\"");
                     const size_t query = l.find('?');
                     if (query != std::string::npos &&
                         l.find("password=", query) != std::string::npos)
                         throw UsageError(v.shown + ": the key never stands in the URL; set " +
                                          std::string(WuKeyVariable) +
                                          " or key_file in [wunderground]");
                     options_.url = value;
                     return true;
                 }},
            {.flag = "--wu-interval",
             .value = "S",
             .key = "interval",
             .number = OptionNumber::Seconds,
             .least = WuLeastInterval,
             .fallback = "60",
             .help = "one report every S seconds, at least 5 (default 60)",
             .needs = "--wu-station ID",
             .example = "120",
             .take =
                 [this](const OptionValue& v) {
                     options_.interval = v.number;
                     return true;
                 }},
        }};
};

}  // namespace

std::unique_ptr<StationService> makeWuService() {
    return std::make_unique<WuService>();
}

}  // namespace nimbrel
