#pragma once
// The time zone a test runs in: TZ set for the scope's life, and the one before given back.
#include <cstdlib>
#include <ctime>
#include <string>

namespace nimbrel::test {

// Sets TZ for the test's life.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

}  // namespace nimbrel::test
