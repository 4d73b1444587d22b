#include "tools/hub_options.h"

#include "service/archive.h"
#include "service/node_name.h"
#include "service/option_values.h"
#include "service/station_service.h"

namespace nimbrel {

namespace {

const char* const HubCommand = "nimbrel-tools hub";
inline constexpr size_t UsageWidth = 90;  // the most columns of a usage line

const char* const HubAbout =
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

std::function<bool(const OptionValue&)> text(std::string& field) {
    return [&field](const OptionValue& v) {
        field = v.text;
        return true;
    };
}

// The option that `name` (a flag without its dashes, or a key) names: its flag or its key,
// either spelling. Only an option with a flag is one of the command line.
const StationOption* named(const OptionTable& table, const std::string& name, OptionFrom from) {
    for (const StationOption& o : table.options()) {
        const bool byFlag = o.flag && name == o.flag + 2;
        const bool byKey = o.key && name == o.key && (from == OptionFrom::File || o.flag);
        if (byFlag || byKey) return &o;
    }
    return nullptr;
}

}  // namespace

// The values are read in the command line's words whichever way they came: the check of a
// [hub] key names the flag it stands for.
HubSettings::HubSettings()
    : table_("hub", nullptr, 0, nullptr,
             {
                 {.flag = "--mqtt",
                  .value = "HOST[:PORT]",
                  .key = "mqtt",
                  .keyHelp = "the broker the stations publish to",
                  .required = true,
                  .example = "127.0.0.1",
                  .take =
                      [this](const OptionValue& v) {
                          hostPortOption("--mqtt", v.text, hub.host, hub.port);
                          return true;
                      }},
                 {.flag = "--archive",
                  .value = "URL",
                  .key = "archive",
                  .keyHelp = "the archive of every station",
                  .required = true,
                  .example = "postgresql://nimbrel@127.0.0.1/weather",
                  .take =
                      [this](const OptionValue& v) {
                          if (!isPostgresArchive(v.text))
                              throw UsageError("--archive needs a PostgreSQL connection string "
                                               "(postgresql://USER@HOST/DB), not \"" +
                                               v.text + "\"");
                          hub.archive = v.text;
                          return true;
                      }},
                 {.flag = "--http",
                  .value = "ADDR:PORT",
                  .key = "http",
                  .fallback = "127.0.0.1:8090",
                  .keyHelp = "where the page of every station is served",
                  .example = "127.0.0.1:8091",
                  .take =
                      [this](const OptionValue& v) {
                          hostPortOption("--http", v.text, httpAddress, httpPort);
                          return true;
                      }},
                 {.flag = "--stations",
                  .value = "NODE,NODE...",
                  .key = "stations",
                  .keyHelp = "the stations taken (default every well-formed name)",
                  .example = "roof,garden",
                  .take =
                      [this](const OptionValue& v) {
                          stationsOption("--stations", v.text, hub);
                          return true;
                      }},
                 {.flag = "--client-id",
                  .value = "ID",
                  .key = "client_id",
                  .fallback = "nimbrel-hub",
                  .keyHelp = "the client id of the persistent session",
                  .example = "hub-2",
                  .take = text(hub.clientId)},
                 {.flag = "--mqtt-user",
                  .value = "NAME",
                  .key = "mqtt_user",
                  .keyHelp = "the user the hub logs in to the broker as",
                  .example = "hub",
                  .take = text(hub.user)},
                 {.flag = "--spool",
                  .value = "DIR",
                  .key = "spool",
                  .fallback = "the program folder",
                  .keyHelp = "the folder of the spool files of records not yet committed",
                  .example = "spool",
                  .take = text(hub.spoolFolder)},
                 {.key = "passfile",
                  .keyHelp = "the file of the archive's password, when not PGPASSFILE",
                  .example = "hub.pass",
                  .take = text(hub.passfile)},
             }) {}

std::string HubSettings::usage() const {
    const std::string start = std::string("usage: ") + HubCommand + " ";
    std::string text, line = start;
    bool first = true;
    for (const StationOption& o : table_.options()) {
        if (!o.flag) continue;
        std::string item = std::string(o.flag) + " " + o.value;
        if (!o.required) item = "[" + item + "]";
        if (!first && line.size() + 1 + item.size() > UsageWidth) {
            text += line + "\n";
            line = std::string(start.size(), ' ');
            first = true;
        }
        line += (first ? "" : " ") + item;
        first = false;
    }
    return text + line + "\n\n" + HubAbout;
}

void HubSettings::take(const std::vector<StationFileEntry>& entries,
                       const std::vector<std::string>& args) {
    for (const StationFileEntry& e : entries) {
        if (e.section != HubSection) continue;
        if (e.value.empty()) throw UsageError(e.key + " needs a value");
        const StationOption* o = named(table_, e.key, OptionFrom::File);
        if (!o)
            throw UsageError(std::string(StationFileName) + ": line " + std::to_string(e.line) +
                             ": [hub] " + e.key +
                             ": unknown key (the keys of [hub]: " + table_.keyList() + ")");
        table_.take(*o, e.key, e.value, OptionFrom::File);
    }
    const std::string more = std::string(" (") + HubCommand + " --help)";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool flag = arg.rfind("--", 0) == 0;
        const StationOption* keyOnly =
            flag ? named(table_, arg.substr(2), OptionFrom::File) : nullptr;
        if (!flag || (keyOnly && !keyOnly->flag))
            throw UsageError("unknown argument " + arg + more);
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        const std::string name = arg.substr(2);
        const StationOption* o = named(table_, name, OptionFrom::Line);
        if (args[i + 1].empty()) throw UsageError(name + " needs a value");
        if (!o) throw UsageError("unknown option " + arg + more);
        table_.take(*o, arg, args[++i], OptionFrom::Line);
    }
    for (const StationOption& o : table_.options())
        if (o.required && !table_.given(o))
            throw UsageError(std::string(o.flag) + " " + o.value + " is needed (or " + o.key +
                             " in [hub])");
}

}  // namespace nimbrel
