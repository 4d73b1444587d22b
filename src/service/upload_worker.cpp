#include "service/upload_worker.h"

#include "platform/clock.h"
#include "service/station_service.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nimbrel {

namespace {
// The most polls that wait for the worker: past it the oldest go (and a line says so).
constexpr std::size_t QueuedPolls = 4096;
}  // namespace

double uploadRetryDelay(int failures, double interval) {
    double delay = 1;
    for (int i = 1; i < failures && delay < interval; ++i)
        delay *= 2;
    return std::min(delay, interval);
}

std::string uploadNumber(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

Uploader::Uploader(UploadPlan plan, const Clock& clock, std::FILE* err, StationMetrics& metrics)
    : SampleListener(clock), plan_(std::move(plan)), err_(err), metrics_(metrics),
      successName_("nimbrel_upload_successes_total{service=\"" + plan_.service + "\"}"),
      failureName_("nimbrel_upload_failures_total{service=\"" + plan_.service + "\"}"),
      // A report that hangs keeps the polls of its time-outs waiting, for their gusts.
      worker_(plan_.service, "polls", QueuedPolls, err) {}

Uploader::~Uploader() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool Uploader::start(std::string& error) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = plan_.service + ": cannot start the upload: " + std::strerror(errno);
        return false;
    }
    metrics_.add(successName_, 0, "Reports the weather network accepted.",
                 StationMetrics::Kind::Counter);
    metrics_.add(failureName_, 0, "Reports that failed or that the weather network refused.",
                 StationMetrics::Kind::Counter);
    worker_.start([this](const std::shared_ptr<const Sample>& s) { take(*s); });
    return true;
}

void Uploader::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    worker_.stop();
}

bool Uploader::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !busy_;
}

void Uploader::sampled(std::shared_ptr<const Sample> sample) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || rejected_) return;
        if (!busy_ && sample->steadySeconds >= next_) {
            report_ = sample.get();
            startedAt_ = sample->steadySeconds;
            busy_ = true;
        }
    }
    worker_.push(std::move(sample));
}

void Uploader::take(const Sample& sample) {
    if (stopping_) return;
    const double now = sample.steadySeconds;
    const double mph = sample[ChWindMph];
    if (!std::isnan(mph)) winds_.emplace_back(now, mph);
    while (!winds_.empty() && winds_.front().first <= now - plan_.gustWindow)
        winds_.pop_front();
    {
        // The sample marked for the report; a later one when the queue dropped that one.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!report_ || (report_ != &sample && now <= startedAt_)) return;
        report_ = nullptr;
        startedAt_ = now;
    }
    double gust = std::nan("");
    for (const auto& [t, m] : winds_)
        gust = std::isnan(gust) ? m : std::max(gust, m);
    ++attempts_;
    const UploadResult result =
        send(UploadSample{readingsOf(sample), gust, sample.time.utc, sample[ChDewPoint]});
    if (stopping_) return;  // a send cut short says nothing
    finished(result);
}

void Uploader::finished(const UploadResult& result) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const State before = state_;
        switch (result.outcome) {
        case UploadOutcome::Sent:
            failuresInRow_ = 0;
            next_ = startedAt_ + plan_.interval;
            state_ = State::Sending;
            if (before == State::Failing)
                line = plan_.service + ": uploading to " + plan_.where + " again";
            break;
        case UploadOutcome::Failed:
            ++failuresInRow_;
            next_ = startedAt_ + uploadRetryDelay(failuresInRow_, plan_.interval);
            state_ = State::Failing;
            if (before != State::Failing)
                line = plan_.service + ": cannot upload to " + plan_.where + ": " + result.reason +
                       "; trying again (1 second, doubling up to every " +
                       uploadNumber(plan_.interval, 1) + " seconds)";
            break;
        case UploadOutcome::Rejected:
            state_ = State::Rejected;
            rejected_ = true;
            line = plan_.service + ": " + plan_.where + " refused: " + result.reason +
                   "; no more uploads until the program is started again";
            break;
        }
    }
    if (result.outcome == UploadOutcome::Sent) {
        ++successes_;
        metrics_.add(successName_, 1, "", StationMetrics::Kind::Counter);
    } else {
        ++failures_;
        metrics_.add(failureName_, 1, "", StationMetrics::Kind::Counter);
    }
    if (!line.empty()) report(line);
    // Idle only now, with the counters and the line out.
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
}

void Uploader::report(const std::string& line) {
    std::string text = line;
    for (const std::string& secret : secrets_)
        for (size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "***");
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
}

}  // namespace nimbrel
