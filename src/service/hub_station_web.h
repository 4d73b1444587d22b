#pragma once
// One station's own page under the hub, at /station/NODE/: the very page a station serves (its
// files, with every address under /station/NODE), and the answers its scripts ask for, from
// what the hub holds: the current readings from the station's last MQTT state, its history,
// summaries, records and climate summaries from the hub's archive (the station's rows), its
// alarms as it last published them. A path the hub has no answer for is not found, as at a
// station.
#include "service/hub.h"
#include "service/web_page.h"
#include "service/web_reply.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nimbrel {

class ArchiveHistory;

// A request's query arguments, decoded.
using QueryArguments = std::map<std::string, std::string>;

// What a path of a station's page gets.
struct StationAnswer {
    Reply reply;                       // the answer (unless `file` or `events`)
    const StaticFile* file = nullptr;  // one of the page's files instead, kept by the server
    bool events = false;               // the station's event stream
};

class HubStationWeb {
  public:
    // The most stations whose archive connections are kept open at once: the database has a
    // bounded number of connections and the hub's writer needs one.
    static constexpr std::size_t OpenHistories = 8;

    HubStationWeb(Hub& hub, std::string chartJs);
    ~HubStationWeb();
    HubStationWeb(const HubStationWeb&) = delete;
    HubStationWeb& operator=(const HubStationWeb&) = delete;

    // `path` is what follows /station/NODE ("/", "/api/current", ...); `node` is a station the
    // hub knows (its name checked).
    StationAnswer answer(const std::string& node, const std::string& path,
                         const QueryArguments& arguments);

    // The body of /api/current and of each `state` event: the station's last state message
    // with its link ("waiting" before its first state, "offline" while the hub counts it so,
    // else "up") and the display's texts the state's readings make; empty for a station the
    // hub does not know.
    std::string currentOf(const std::string& node);
    // Whether the station has sent a state yet.
    bool hasState(const std::string& node);

  private:
    struct Site;
    Site& site(const std::string& node);
    std::shared_ptr<ArchiveHistory> history(const std::string& node);
    Reply historyReply(const std::string& node, const QueryArguments& a);
    Reply summaryReply(const std::string& node, const QueryArguments& a);
    Reply archiveReply(const std::string& node, const std::string& what);
    Reply alarmsReply(const HubStation& s);
    Reply metricsReply(const HubStation& s);

    Hub& hub_;
    std::string chartJs_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Site>> sites_;
    std::unique_ptr<StaticFile> chart_;  // the chart library, one copy for every station
    std::list<std::string> recent_;      // the stations with an open history, newest first
};

// The display's texts that a state message's readings make, as the main window writes them
// ("71.5%", "4.2C", "1013mB"), as the JSON of /api/current carries them.
std::string displayTextsOfState(const std::string& state);

}  // namespace nimbrel
