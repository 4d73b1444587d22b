// nimbrel-tools hub: the stations' records, states and availability from one MQTT broker into
// one archive of many stations, and one page for all of them.
#include "service/hub.h"
#include "service/hub_web.h"
#include "service/mqtt_publisher.h"
#include "service/station_service.h"
#include "tools/hub_options.h"
#include "tools/tools.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace nimbrel {

namespace {

volatile std::sig_atomic_t hubStop = 0;

void onSignal(int) {
    hubStop = 1;
}

int usage(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools hub: %s\n", text.c_str());
    return 2;
}

}  // namespace

int runHubTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    HubSettings a;
    if (binding.help) {
        std::fputs(a.usage().c_str(), stdout);
        return 0;
    }
    try {
        a.take(readStationFile(StationFileName), args);
    } catch (const UsageError& e) {
        return usage(e.what());
    } catch (const StationFileError& e) {
        return usage(e.what());
    }
    if (const char* password = std::getenv(MqttPasswordVariable)) a.hub.password = password;

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    Hub hub(a.hub, stderr);
    std::string error;
    if (!hub.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    HubWeb web(hub, a.httpAddress, a.httpPort);
    if (!web.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        hub.stop();
        return 1;
    }
    std::fprintf(stderr, "hub: serving http://%s:%d/\n", a.httpAddress.c_str(), web.port());
    std::fflush(stderr);
    while (!hubStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    web.stop();
    hub.stop();
    std::fprintf(stderr, "hub: %ld records stored\n", hub.rowsStored());
    return 0;
}

}  // namespace nimbrel
