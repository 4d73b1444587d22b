#pragma once
// Uploads to Weather Underground by its protocol for personal weather stations: an HTTP GET of
// the upload URL with action=updateraw, the station ID, its key, the UTC time and the readings
// the unit measures. Services that take the same request (PWSweather and others) work through
// another URL. HTTPS by libcurl, certificates verified.
#include "service/upload_worker.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace nimbrel {

// The environment variable the station key comes from (never the command line).
inline constexpr const char* WuKeyVariable = "NIMBREL_WU_KEY";
inline constexpr const char* WuDefaultUrl =
    "https://weatherstation.wunderground.com/weatherstation/updateweatherstation.php";
inline constexpr double WuDefaultInterval = 60;
inline constexpr double WuLeastInterval = 5;

struct WuOptions {
    std::string station;  // the station ID; empty: no upload
    std::string key;      // from NIMBREL_WU_KEY or the key file
    std::string url = WuDefaultUrl;
    double interval = WuDefaultInterval;
};

// The query of one report (without its '?'): action, ID, PASSWORD, dateutc and the readings
// the sample has, escaped for a URL.
std::string wuQuery(const WuOptions& options, const UploadSample& sample);
// A URL as it may be shown: without its query (where the key stands) and without a user and
// password in its authority.
std::string urlWithoutQuery(const std::string& url);

class WuUploader : public Uploader {
  public:
    WuUploader(const WuOptions& options, const Clock& clock, std::FILE* err,
               StationMetrics& metrics);
    ~WuUploader() override;

    // The bytes of the last answer's body that were read before it ended or was cut off.
    std::uint64_t answerBytesRead() const { return answerBytes_; }

  protected:
    UploadResult send(const UploadSample& sample) override;

  private:
    WuOptions options_;
    void* easy_ = nullptr;   // CURL*, kept across reports for the connection
    void* multi_ = nullptr;  // CURLM*, so that a stop ends a request at once
    std::atomic<std::uint64_t> answerBytes_{0};
};

}  // namespace nimbrel
