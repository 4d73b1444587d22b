#pragma once
// nimbrel-unit-sim run as a child process, for the end-to-end tests and the link benchmarks:
// starts it, reads the pseudo-terminal path it prints, and stops it (SIGTERM) when destroyed.
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbrel::unitsim {

class UnitSimProcess {
  public:
    // Throws std::runtime_error when the program cannot be started or prints no path within
    // ten seconds.
    UnitSimProcess(const std::string& executable, const std::vector<std::string>& args);
    ~UnitSimProcess();
    UnitSimProcess(const UnitSimProcess&) = delete;
    UnitSimProcess& operator=(const UnitSimProcess&) = delete;

    const std::string& devicePath() const { return path_; }
    pid_t pid() const { return pid_; }
    // Stops the child and returns its exit status (-1 when it did not exit normally).
    int stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string path_;
};

}  // namespace nimbrel::unitsim
