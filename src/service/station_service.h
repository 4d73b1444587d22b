#pragma once
// The station's services beyond the windows and the D file: MQTT, the archive, the web page,
// the uploads. Each is configured the same two ways, by its options on the command line of
// `nimbrel` and `nimbrel-tools record` and by its [section] of NimbrelStation.conf (the command
// line wins), and runs as a listener of the poll pipeline.
#include "service/station_options.h"
#include "station/poll_listener.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel {

class Clock;
struct StationFileEntry;

// A misused option or station-file key: one line that names it.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Counters and gauges the services keep for the web page's /metrics, safe from any thread.
class StationMetrics {
  public:
    enum class Kind { Counter, Gauge };
    // `name` in Prometheus form, with its labels: nimbrel_upload_failures_total{service="wu"}.
    void add(const std::string& name, double by, const std::string& help, Kind kind);
    void set(const std::string& name, double value, const std::string& help, Kind kind);
    struct Entry {
        std::string name;
        double value;
        std::string help;
        Kind kind;
    };
    std::vector<Entry> entries() const;  // in the order of their names

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

// What a service is started with.
struct StationContext {
    const Clock& clock;
    std::FILE* err;      // failures and changes of state, one line each
    std::string folder;  // the program folder (absolute), where station files lie by default
    StationMetrics& metrics;
    // The other services of this station, started before this one (the web page finds the
    // archive here).
    const std::vector<class StationService*>& started;
    // Files the program reads (its settings file, the station file): no service writes one.
    const std::vector<std::string>& inputs;
};

class StationService {
  public:
    virtual ~StationService() = default;
    // Its options: its [section] of NimbrelStation.conf ("mqtt"), its flags and keys, its lines
    // of --help and what they need of each other.
    virtual OptionTable& options() = 0;
    const OptionTable& options() const { return const_cast<StationService*>(this)->options(); }
    const char* section() const { return options().section(); }
    // The sections of the station file it takes: its own, or several (the alarms' [alarm NAME]).
    virtual bool takesSection(const std::string& name) const { return name == section(); }
    // An entry of such a section from the file at `path`.
    virtual void takeEntry(const std::string& path, const StationFileEntry& entry);
    // Whether the options ask for this service.
    virtual bool enabled() const = 0;
    // Starts it; its listener, or nullptr with `error` (one line) when it cannot run.
    virtual PollListener* start(const StationContext& context, std::string& error) = 0;
    // Ends it (the last messages, a clean disconnect); safe to call when never started.
    virtual void stop() = 0;
    // After a start that failed: whether it failed for the machine's state (a port another
    // program holds), not for its options; `record` exits with 1 for it, else with 2.
    virtual bool failedAtRuntime() const { return false; }
};

// Every service of the station, not yet configured, in the order they start.
std::vector<std::unique_ptr<StationService>> makeStationServices();

}  // namespace nimbrel
