// nimbrel-tools hub: the stations' records, states and availability from one MQTT broker into
// one archive of many stations, and one page for all of them.
#include "service/hub.h"
#include "service/hub_web.h"
#include "service/mqtt_publisher.h"
#include "service/node_name.h"
#include "service/option_values.h"
#include "service/station_file.h"
#include "service/station_service.h"
#include "tools/tools.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace nimbrel {

namespace {

const char* const HubUsage =
    "usage: nimbrel-tools hub --mqtt HOST[:PORT] --archive URL [--http ADDR:PORT]\n"
    "                         [--stations NODE,NODE...] [--client-id ID] [--mqtt-user NAME]\n"
    "                         [--spool DIR]\n"
    "\n"
    "Takes every station's records (nimbrel/NODE/record), states and availability from the\n"
    "broker, with a persistent session (client id nimbrel-hub unless --client-id gives\n"
    "another, no clean start: the broker keeps what arrives while the hub is away), and\n"
    "writes the records into the archive URL (a PostgreSQL connection string; the password\n"
    "from PGPASSFILE, ~/.pgpass, PGPASSWORD or [hub] passfile, never from URL) in batches; a\n"
    "record stored already is skipped. Each record is kept in a spool file in DIR (the\n"
    "program folder) until its batch is committed: a hub that is killed writes it at its\n"
    "next start. A broker or database that goes away is tried again (1 second, doubling up\n"
    "to 30). A record of a station not among --stations (when given), with a bad value or a\n"
    "time more than 5 minutes ahead is refused with one line and counted in /metrics.\n"
    "--http serves the page of every station, /station/NODE/, /api/stations and /metrics\n"
    "(default 127.0.0.1:8090). [hub] in NimbrelStation.conf: mqtt, archive, http, stations,\n"
    "client_id, mqtt_user, spool, passfile. The MQTT password from NIMBREL_MQTT_PASSWORD.\n"
    "SIGINT or SIGTERM ends it, writing what waits.\n";

volatile std::sig_atomic_t hubStop = 0;

void onSignal(int) {
    hubStop = 1;
}

int usage(const std::string& text) {
    std::fprintf(stderr, "nimbrel-tools hub: %s\n", text.c_str());
    return 2;
}

struct HubArgs {
    HubOptions hub;
    std::string httpAddress = "127.0.0.1";
    int httpPort = 8090;
    bool mqttGiven = false;
};

void stationsOption(const std::string& name, const std::string& value, HubOptions& o) {
    o.stations.clear();
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string node = value.substr(start, comma - start);
        while (!node.empty() && node.front() == ' ')
            node.erase(node.begin());
        while (!node.empty() && node.back() == ' ')
            node.pop_back();
        if (!isNodeName(node))
            throw UsageError(name + ": \"" + node +
                             "\" is no station name (1 to 64 letters, digits, '_' and '-')");
        o.stations.insert(node);
        start = comma + 1;
    }
}

// One option or [hub] key; false when `name` is none.
bool take(const std::string& name, const std::string& value, HubArgs& a) {
    if (value.empty()) throw UsageError(name + " needs a value");
    if (name == "mqtt") {
        hostPortOption("--mqtt", value, a.hub.host, a.hub.port);
        a.mqttGiven = true;
    } else if (name == "archive") {
        if (!isPostgresArchive(value))
            throw UsageError("--archive needs a PostgreSQL connection string "
                             "(postgresql://USER@HOST/DB), not \"" +
                             value + "\"");
        a.hub.archive = value;
    } else if (name == "http") {
        hostPortOption("--http", value, a.httpAddress, a.httpPort);
    } else if (name == "stations") {
        stationsOption("--stations", value, a.hub);
    } else if (name == "client-id" || name == "client_id") {
        a.hub.clientId = value;
    } else if (name == "mqtt-user" || name == "mqtt_user") {
        a.hub.user = value;
    } else if (name == "spool") {
        a.hub.spoolFolder = value;
    } else if (name == "passfile") {
        a.hub.passfile = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int runHubTool(const std::vector<std::string>& args, const DeviceBinding& binding) {
    if (binding.help) {
        std::fputs(HubUsage, stdout);
        return 0;
    }
    HubArgs a;
    try {
        for (const StationFileEntry& e : readStationFile(StationFileName))
            if (e.section == HubSection && !take(e.key, e.value, a))
                throw UsageError(std::string(StationFileName) + ": line " + std::to_string(e.line) +
                                 ": [hub] " + e.key +
                                 ": unknown key (the keys of [hub]: mqtt, archive, http, "
                                 "stations, client_id, mqtt_user, spool, passfile)");
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.rfind("--", 0) != 0 || arg == "--passfile")
                return usage("unknown argument " + arg + " (nimbrel-tools hub --help)");
            if (i + 1 >= args.size()) return usage(arg + " needs a value");
            if (!take(arg.substr(2), args[i + 1], a))
                return usage("unknown option " + arg + " (nimbrel-tools hub --help)");
            ++i;
        }
    } catch (const UsageError& e) {
        return usage(e.what());
    } catch (const StationFileError& e) {
        return usage(e.what());
    }
    if (!a.mqttGiven) return usage("--mqtt HOST[:PORT] is needed (or mqtt in [hub])");
    if (a.hub.archive.empty()) return usage("--archive URL is needed (or archive in [hub])");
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
