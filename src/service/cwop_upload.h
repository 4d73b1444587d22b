#pragma once
// Uploads to the Citizen Weather Observer Program over APRS-IS: a TCP connection to a server of
// the network, its greeting, the login line, one weather report in the APRS format (position,
// wind direction, speed and gust, temperature, humidity, pressure in their fixed-width fields),
// then the connection ends. One report every 5 minutes at most, the network's rule.
#include "service/upload_worker.h"

#include <string>

namespace nimbrel {

inline constexpr const char* CwopDefaultHost = "cwop.aprs.net";
inline constexpr int CwopDefaultPort = 14580;
inline constexpr double CwopLeastInterval = 300;

struct CwopOptions {
    std::string callsign;  // CW0001 or a radio amateur's call, upper case; empty: no upload
    double latitude = 0, longitude = 0;  // decimal degrees, north and east positive
    bool positionGiven = false;
    std::string host = CwopDefaultHost;
    int port = CwopDefaultPort;
    double interval = CwopLeastInterval;
};

// A callsign as APRS-IS takes it (letters and digits, up to 9 with a -SSID), upper-cased; empty
// when it is none.
std::string aprsCallsign(const std::string& text);
// "LAT,LON" in decimal degrees; false for anything else or a point off the globe.
bool parseAprsPosition(const std::string& text, double& latitude, double& longitude);
// The position as APRS writes it: "4220.45N/07128.59W" (ddmm.hh, dddmm.hh, hundredths of a
// minute, with the primary table's '/' between).
std::string aprsPosition(double latitude, double longitude);
// The weather fields after the position: "_DDD/SSSgGGGtTTThHHbBBBBB", each of its fixed width,
// dots where the unit has no number.
std::string aprsWeather(const UploadSample& sample);
// The whole report: "CALL>APRS,TCPIP*:@DDHHMMz" (the UTC day and time), position, weather.
std::string cwopPacket(const CwopOptions& options, const UploadSample& sample);
// "user CALL pass -1 vers Nimbrel VERSION" with its CR LF.
std::string aprsLogin(const std::string& callsign);

class CwopUploader : public Uploader {
  public:
    CwopUploader(const CwopOptions& options, const Clock& clock, std::FILE* err,
                 StationMetrics& metrics);
    ~CwopUploader() override;

  protected:
    UploadResult send(const UploadSample& sample) override;

  private:
    CwopOptions options_;
};

}  // namespace nimbrel
