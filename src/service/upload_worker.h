#pragma once
// What the uploads to the weather networks share: a listener of the poll that puts each poll's
// Sample in the queue of its worker (a ServiceWorker), marking the one a report is due with,
// and returns. The worker keeps the gust window and sends; a failure waits 1 second, doubling
// up to the interval, then one interval each. Successes and failures are counted for
// /metrics; standard error hears of each change of state once.
#include "platform/calendar_time.h"
#include "service/sample_listener.h"
#include "service/service_worker.h"
#include "station/readings.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

class Clock;
class StationMetrics;

// One report: the numbers of the poll it goes out with.
struct UploadSample {
    Readings readings;
    double gustMph;    // the highest wind speed of the polls in the gust window; NaN for none
    std::int64_t utc;  // the poll's instant, seconds since 1970-01-01 00:00 UTC (the Sample's)
    double dewPointC = NAN;  // the sample's dew point; NaN for none
};

enum class UploadOutcome { Sent, Failed, Rejected };

struct UploadResult {
    UploadOutcome outcome;
    std::string reason;  // Failed, Rejected: what went wrong, one line without secrets
};

struct UploadPlan {
    std::string service;     // "wu": the label of its counters and the start of its lines
    std::string where;       // the service as its lines name it: a URL without query, HOST:PORT
    double interval = 60;    // seconds between reports
    double gustWindow = 60;  // seconds over which the gust is the highest speed
};

// The delay before the next try after `failures` failures in a row: 1 s, doubling, at most the
// interval.
double uploadRetryDelay(int failures, double interval);

class Uploader : public SampleListener {
  public:
    Uploader(UploadPlan plan, const Clock& clock, std::FILE* err, StationMetrics& metrics);
    ~Uploader() override;
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // Starts the worker.
    bool start(std::string& error);
    // Ends a send in progress at once and the thread with it; safe to call twice. A derived
    // class calls it in its destructor, before its own members go.
    void stop();

    // On the poll's thread: the sample goes into the worker's queue, for the gust window and,
    // when a report is due and none is under way, for the report.
    void sampled(std::shared_ptr<const Sample> sample) override;

    long attempts() const { return attempts_; }
    long successes() const { return successes_; }
    long failures() const { return failures_; }
    bool rejected() const { return rejected_; }
    // The last report failed, or the network refused the reports.
    bool failing() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == State::Failing || state_ == State::Rejected;
    }
    // No report under way (for tests, which wait for it).
    bool idle() const;

  protected:
    // On the worker thread: sends one report. Returns Failed soon after stopping() turns true;
    // waits that would last beyond it also watch wakeFd(), which becomes readable then.
    virtual UploadResult send(const UploadSample& sample) = 0;
    bool stopping() const { return stopping_; }
    int wakeFd() const { return wakeFd_; }
    // A text that never shows in a line on standard error (the key, as it is and as the URL
    // carries it): replaced by "***".
    void hide(const std::string& secret) {
        if (!secret.empty()) secrets_.push_back(secret);
    }

  private:
    void take(const Sample& sample);
    void finished(const UploadResult& result);
    void report(const std::string& line);

    UploadPlan plan_;
    std::FILE* err_;
    StationMetrics& metrics_;
    std::vector<std::string> secrets_;
    std::string successName_, failureName_;

    // The worker's only.
    std::deque<std::pair<double, double>> winds_;  // (elapsed seconds, mph)

    mutable std::mutex mutex_;
    const Sample* report_ = nullptr;  // the queued sample a report goes out with
    bool busy_ = false;               // a report handed over and not finished
    double startedAt_ = 0;
    double next_ = -1e300;  // elapsed seconds of the next report
    int failuresInRow_ = 0;
    enum class State { Starting, Sending, Failing, Rejected } state_ = State::Starting;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> rejected_{false};
    std::atomic<long> attempts_{0}, successes_{0}, failures_{0};
    int wakeFd_ = -1;
    ServiceWorker<Sample> worker_;  // last: it ends first
};

// Numbers as the requests carry them: at most `decimals` places, trailing zeros dropped
// ("27.5", "992", "-3").
std::string uploadNumber(double value, int decimals);

}  // namespace nimbrel
