#pragma once
// The hub's page and machine interfaces, served by libmicrohttpd, a thread for each connection:
//
//   /                 every station: its current readings, link state and the age of its
//                     last poll (a station offline shown so); refreshes itself
//   /station/NODE/    one station's own page as the station serves it, its readings, history
//                     and alarms from what the hub holds (see HubStationWeb)
//   /api/stations     the same as JSON
//   /metrics          Prometheus text, each station's figures with a `station` label
#include "service/hub.h"
#include "service/hub_station_web.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace nimbrel {

class HubWeb {
  public:
    static constexpr unsigned ConnectionLimit = 256;
    static constexpr long EventLimit = 200;  // open event streams: more get 503

    HubWeb(Hub& hub, std::string address, int port,
           std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js");
    ~HubWeb();
    HubWeb(const HubWeb&) = delete;
    HubWeb& operator=(const HubWeb&) = delete;
    bool start(std::string& error);
    void stop();
    int port() const { return port_; }

    // The answers, for the tests: a status and a body with its type. `url` may carry a query.
    struct Answer {
        int status = 200;
        std::string type, body;
    };
    Answer answer(const std::string& url);

    // What a request is answered with: the hub's own page, or a station's.
    struct Routed {
        Answer own;
        bool station = false;
        std::string node;
        StationAnswer stationAnswer;
    };
    Routed route(const std::string& path, const QueryArguments& arguments);

    // An open event stream of a station's page (the connection's own thread waits in it).
    struct EventStream;
    long eventStreams() const { return streams_; }

  private:
    std::string pageHtml();
    std::string stationsJson();
    static ssize_t readEvents(void* cls, std::uint64_t pos, char* buf, size_t max);
    static void endEvents(void* cls);
    friend struct HubWebRequests;

    Hub& hub_;
    std::string address_;
    int port_;
    HubStationWeb stationWeb_;
    MHD_Daemon* daemon_ = nullptr;

    // The event streams wait on this between looks at their station.
    std::mutex streamMutex_;
    std::condition_variable streamWake_;
    bool stopping_ = false;
    std::atomic<long> streams_{0};
};

}  // namespace nimbrel
