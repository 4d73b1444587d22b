// The station's services, in the order they start: the archive before the web page that reads
// it.
#include "service/station_service.h"

namespace nimbrel {

std::unique_ptr<StationService> makeArchiveService();
std::unique_ptr<StationService> makeMqttService();

std::vector<std::unique_ptr<StationService>> makeStationServices() {
    std::vector<std::unique_ptr<StationService>> services;
    services.push_back(makeArchiveService());
    services.push_back(makeMqttService());
    return services;
}

}  // namespace nimbrel
