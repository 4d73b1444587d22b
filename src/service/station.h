#pragma once
// The station: its services configured from NimbrelStation.conf and the command line (which
// wins), started together and handed to the poll pipeline as listeners.
#include "service/station_service.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

class Poller;

class Station {
  public:
    Station();
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Takes the station file's entries (none when there is no file). Throws StationFileError
    // naming the file, the line and the key.
    void readFile(const std::string& path);
    // Takes the services' options out of `args` and returns the rest, in order. Throws
    // UsageError naming the option.
    std::vector<std::string> takeOptions(const std::vector<std::string>& args);
    // After the file and the options: throws UsageError for what makes no sense together.
    void check() const;
    // Back to no service asked for (a bad station file: the program starts without them).
    void clear();
    // The services' lines of --help.
    std::string help() const;
    // The services' tables, in their order.
    std::vector<const OptionTable*> optionTables() const;
    bool anyEnabled() const;

    // Files the program reads, which no service may write (an archive named as one of them is
    // refused).
    void setInputs(std::vector<std::string> files) { inputs_ = std::move(files); }
    // Starts every service asked for; false with `error` (one line, the first) when one cannot
    // run; the others run.
    bool start(const Clock& clock, std::FILE* err, const std::string& folder, std::string& error);
    // After a start that failed: whether the first failure was one of the machine's state.
    bool failedAtRuntime() const { return failedAtRuntime_; }
    // The listeners of the started services, in their order.
    const std::vector<PollListener*>& listeners() const { return listeners_; }
    const std::vector<StationService*>& started() const { return started_; }
    StationMetrics& metrics() { return metrics_; }
    // The poller the listeners are added to (startStation does it); they leave it at the stop.
    void attach(Poller& poller);
    // Stops them, the last started first, and takes their listeners off the poller.
    void stop();

  private:
    std::vector<std::unique_ptr<StationService>> services_;
    std::vector<StationService*> started_;
    std::vector<PollListener*> listeners_;
    StationMetrics metrics_;
    std::vector<std::string> inputs_;
    Poller* poller_ = nullptr;
    bool failedAtRuntime_ = false;
};

}  // namespace nimbrel
