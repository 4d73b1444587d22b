#pragma once
// The hub's page and machine interfaces, served by libmicrohttpd on its own thread:
//
//   /                 every station: its current readings, link state and the age of its
//                     last poll (a station offline shown so); refreshes itself
//   /station/NODE/    one station's page: its readings and its last records in the archive
//   /api/stations     the same as JSON
//   /metrics          Prometheus text, each station's figures with a `station` label
#include "service/hub.h"

#include <string>

struct MHD_Daemon;

namespace nimbrel {

class HubWeb {
  public:
    HubWeb(Hub& hub, std::string address, int port);
    ~HubWeb();
    HubWeb(const HubWeb&) = delete;
    HubWeb& operator=(const HubWeb&) = delete;
    bool start(std::string& error);
    void stop();
    int port() const { return port_; }

    // The answers, for the tests: a status and a body with its type.
    struct Answer {
        int status = 200;
        std::string type, body;
    };
    Answer answer(const std::string& url);

  private:
    std::string pageHtml();
    std::string stationHtml(const HubStation& s);
    std::string stationsJson();

    Hub& hub_;
    std::string address_;
    int port_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace nimbrel
