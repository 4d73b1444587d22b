// nimbrel-tools monitor: polls the unit like the main window and prints the texts it shows.
#include "logdata/export_time.h"
#include "program/port_binding.h"
#include "program/program.h"
#include "service/option_values.h"
#include "service/station_service.h"
#include "station/numbers.h"
#include "station/poll.h"
#include "station/readings.h"
#include "station/sample.h"
#include "tools/tool_program.h"
#include "tools/tools.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace nimbrel {

namespace {
const char* const MonitorUsage =
    "usage: nimbrel-tools monitor [--count N] [--no-average] [--time] [--csv] [--device PATH]\n"
    "                             [device binding options]\n"
    "\n"
    "Polls the unit on the port of NimbrelSettings.txt (COM2 when there is none) with its\n"
    "calibration, and prints a header line and then one tab-separated line per poll with the\n"
    "texts the main window shows: humidity, soil, light, water, temperature in C and F,\n"
    "pressure, wind in km/h and mph, direction in degrees, Beaufort force, wind chill in C and F.\n"
    "The header names the columns as export does (humidity_pct ... chill_f). With the 16-sample\n"
    "average (the default) the lines begin with the 16th poll, the first whose average holds\n"
    "only frames received.\n"
    "  --count N      stop after N lines, N from 1 (default: until interrupted)\n"
    "  --no-average   show each frame as received, from the first poll on\n"
    "  --time         a first column with the time of the poll (ISO 8601 with its UTC offset)\n"
    "  --csv          CSV as export writes it, for awk, spreadsheets and pandas: the columns\n"
    "                 time, humidity_pct ... chill_f, rain_flag, the numbers without units (a\n"
    "                 reading without a number an empty field)\n"
    "  --derived      after those columns the derived readings: dew_point_c, heat_index_c,\n"
    "                 apparent_temperature_c, humidex, pressure_tendency_mb, pressure_tendency\n"
    "                 (its word), wind_run_km and rain_minutes (both since local midnight),\n"
    "                 numbers without units (empty while the three hours of a tendency or\n"
    "                 the first poll of a total are not there yet)\n"
    "A link time-out, a device another program holds or standard output that cannot be\n"
    "written prints its reason on standard error and exits with status 1; a bad option exits\n"
    "with status 2.\n";

// The header: the export's names of the columns of monitorLine (all but the rain flag), or with
// `csv` all of them.
std::string monitorHeader(bool withTime, bool csv) {
    const char separator = csv ? ',' : '\t';
    std::string header = withTime ? "time" : "";
    for (const ReadingColumn& c : ReadingColumns) {
        if (!csv && c.value == &Readings::rain_flag) continue;
        if (!header.empty()) header += separator;
        header += c.name;
    }
    return header;
}

// The columns of --derived: the derived channels of the sample.
std::string derivedHeader(char separator) {
    std::string header;
    for (const Channel& c : Channels)
        if (c.derive) header += separator + std::string(c.name);
    return header;
}

std::string derivedFields(const Sample& s, char separator) {
    std::string fields;
    for (size_t i = 0; i < Channels.size(); ++i) {
        const Channel& c = Channels[i];
        if (!c.derive) continue;
        fields += separator;
        const double v = s.values[i];
        if (c.text) {
            fields += s.text(static_cast<ChannelId>(i));
        } else if (!std::isnan(v)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.*f", c.decimals < 0 ? 1 : c.decimals, v);
            fields += buf;
        }
    }
    return fields;
}

// One CSV row: the numbers the texts show, exactly as written there.
std::string csvLine(const LiveDisplay& d, const LocalTime& at) {
    std::string line = isoTimeText(at);
    for (const std::string* t : {&d.HumidQty, &d.SoilQty, &d.LightQty, &d.WaterQty, &d.TempQtyC0,
                                 &d.TempQtyF0, &d.BaromQty, &d.WindQtyK0, &d.WindQtyM0, &d.Degrees,
                                 &d.ForceW, &d.TempQtyC1, &d.TempQtyF1})
        line += "," + displayNumberText(*t);
    return line + (d.Picture1Visible ? ",1" : ",0");
}
}  // namespace

int runMonitorTool(const std::vector<std::string>& arguments, const DeviceBinding& bound) {
    if (bound.help) {
        std::fputs(MonitorUsage, stdout);
        std::fputs(DeviceOptionHelp, stdout);
        std::fputs(DeviceBindingHelp, stdout);
        return 0;
    }
    DeviceBinding binding = bound;
    std::vector<std::string> args = arguments;
    if (auto error = takeDeviceOption(args, binding)) {
        std::fprintf(stderr, "monitor: %s\n", error->c_str());
        return 2;
    }
    long count = -1;
    bool average = true;
    bool withTime = false;
    bool csv = false;
    bool derived = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--count") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "monitor: --count needs a value\n");
                return 2;
            }
            try {
                count = wholeOption("--count", args[++i], 1, 1000000000L);
            } catch (const UsageError& e) {
                std::fprintf(stderr, "monitor: %s\n", e.what());
                return 2;
            }
        } else if (args[i] == "--no-average") {
            average = false;
        } else if (args[i] == "--time") {
            withTime = true;
        } else if (args[i] == "--csv") {
            csv = true;
        } else if (args[i] == "--derived") {
            derived = true;
        } else {
            std::fprintf(stderr, "monitor: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }

    auto app = ensureApplication();
    RealClock portClock;
    BoundPort boundPort = bindPort(binding, portClock, std::cerr);
    ToolProgram tool(binding, SettingsFileName, boundPort.port.get());
    if (tool.settingsUnreadable("monitor")) return 1;
    Program& p = tool.program;
    const Clock& clock = p.platform.clock;
    // A device another program reads would give both of them broken frames.
    if (const std::string held = p.platform.port.heldElsewhere(p.link.PortBase); !held.empty()) {
        std::fprintf(stderr, "monitor: %s\n", held.c_str());
        return 1;
    }

    LiveDisplay display;
    DerivedState derivedState;
    bool failed = false;
    PollContext poll{.port = p.platform.port,
                     .clock = clock,
                     .link = p.link,
                     .station = p.station,
                     .calibration = p.calibration,
                     .graph = p.graph,
                     .display = display,
                     .limits = {},
                     .serialFail = {},
                     .recordLine = {}};
    poll.serialFail = [&] {
        std::fprintf(stderr, "Serial link via Com Port %sh failed at %s\n",
                     hexText(p.link.PortBase).c_str(), timeOfDayText(clock.now()).c_str());
        failed = true;
        return false;
    };
    // Every line must reach standard output whole: a full disk or a closed pipe ends the run.
    auto outputFailed = [] {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return false;
        std::fprintf(stderr, "monitor: standard output cannot be written: %s\n",
                     std::strerror(errno));
        return true;
    };
    const char separator = csv ? ',' : '\t';
    std::printf("%s%s\n", monitorHeader(withTime || csv, csv).c_str(),
                derived ? derivedHeader(separator).c_str() : "");
    if (outputFailed()) return 1;
    // Averaged, the first 15 polls show rings still filling from zero.
    long polls = 0;
    for (long printed = 0; count < 0 || printed < count;) {
        if (!GetSerial(poll, average)) break;
        if (average && ++polls < RingLength) continue;
        // The derived readings of the polls shown, as the station reckons them.
        const std::string more =
            derived ? derivedFields(*makeSample(display, clock.zonedNow(), clock.elapsedSeconds(),
                                                true, &derivedState),
                                    separator)
                    : std::string();
        if (csv) {
            std::printf("%s%s\n", csvLine(display, clock.now()).c_str(), more.c_str());
        } else {
            if (withTime) std::printf("%s\t", isoTimeText(clock.now()).c_str());
            std::printf("%s%s\n", monitorLine(display).c_str(), more.c_str());
        }
        if (outputFailed()) return 1;
        ++printed;
    }
    return failed ? 1 : 0;
}

}  // namespace nimbrel
