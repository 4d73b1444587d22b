// The station's services, in the order they start: the archive before the web page that reads
// it.
#include "service/station_service.h"

namespace nimbrel {

std::unique_ptr<StationService> makeArchiveService();
std::unique_ptr<StationService> makeMqttService();
std::unique_ptr<StationService> makeWuService();
std::unique_ptr<StationService> makeCwopService();
std::unique_ptr<StationService> makeAlarmService();
std::unique_ptr<StationService> makeHttpService();

std::vector<std::unique_ptr<StationService>> makeStationServices() {
    std::vector<std::unique_ptr<StationService>> services;
    services.push_back(makeArchiveService());
    services.push_back(makeMqttService());
    services.push_back(makeWuService());
    services.push_back(makeCwopService());
    services.push_back(makeAlarmService());  // after those it watches and publishes through
    services.push_back(makeHttpService());   // last: it reads the archive and the alarms
    return services;
}

}  // namespace nimbrel
