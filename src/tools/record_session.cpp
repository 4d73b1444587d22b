#include "tools/record_session.h"

#include "logdata/compile.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "program/program.h"
#include "program/recording_commands.h"
#include "station/numbers.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace nimbrel {

RecordSession::RecordSession(Program& p, const RecordOptions& options,
                             const volatile std::sig_atomic_t& stop, Waiter& waiter, std::FILE* out,
                             std::FILE* err)
    : p_(p), options_(options), stop_(stop), waiter_(waiter), out_(out), err_(err) {
    p_.poller.onLinkFailure([this] { return onLinkFailure(); });
    p_.poller.addListener(&recorder_);
    std::error_code ec;
    folder_ = std::filesystem::current_path(ec).string();
}

RecordSession::~RecordSession() {
    for (PollListener* l : listeners_)
        p_.poller.removeListener(l);
    p_.poller.removeListener(&recorder_);
    p_.poller.onLinkFailure({});
}

void RecordSession::addListener(PollListener* listener) {
    listeners_.push_back(listener);
    p_.poller.addListener(listener, Poller::From::RingsFilled);
}

// Used for printed paths only; files are opened under their own names.
std::string RecordSession::fullPath(const std::string& name) const {
    if (folder_.empty() || (!name.empty() && name[0] == '/')) return name;
    return folder_ + "/" + name;
}

std::string RecordSession::failureText(const Failure& f) const {
    // The reason as the program knows it (a link, a folder, a read-only file system), with the
    // full path, then the number.
    std::string text = f.hint().empty() ? f.description() : f.hint();
    if (!f.hint().empty() && !f.path().empty() && text.rfind(f.path(), 0) == 0)
        text = fullPath(f.path()) + text.substr(f.path().size());
    return "error " + std::to_string(f.number()) + ": " + text;
}

// With a limit of 30 and a start at 100 this turns true at 130; a limit of 0 is reached before the
// first poll. It is asked only between polls, so a poll or retry wait under way is finished first.
bool RecordSession::stopped() const {
    if (stop_) return true;
    return options_.seconds >= 0 &&
           p_.platform.clock.elapsedSeconds() - startedAt_ >= options_.seconds;
}

bool RecordSession::startRecording() {
    if (!options_.record) return true;
    p_.openFiles.closeAll();
    try {
        p_.recorder.start(p_.files.MonthNames, p_.timings.SampleText);
    } catch (const Failure& f) {
        std::fprintf(err_, "record: cannot create %s: %s\n", fullPath(p_.recorder.dPath()).c_str(),
                     failureText(f).c_str());
        return false;
    }
    p_.files.DFileName = p_.recorder.dPath();
    recordingDay_ = p_.platform.clock.now();
    ++recordings_;
    std::fprintf(out_, "%s\n", fullPath(p_.recorder.dPath()).c_str());
    std::fflush(out_);
    return true;
}

bool RecordSession::endRecording() {
    if (!p_.recorder.running()) return true;
    RecordingOutcome o = RecordingClick(p_);  // a running recording: End Record, no question
    if (o.failure) {
        std::fprintf(err_, "record: the trailer of %s could not be written: %s\n",
                     fullPath(p_.files.ViewPath).c_str(), failureText(*o.failure).c_str());
        outputFailed_ = true;
    }
    SilentProgress progress;
    bool compiled = true;
    CompileContext c{.station = p_.station,
                     .calibration = p_.calibration,
                     .files = p_.files,
                     .openFiles = p_.openFiles,
                     .progress = progress,
                     .reportFailure =
                         [&](const Failure& f) {
                             compiled = false;
                             std::fprintf(err_, "record: %s: %s\n",
                                          fullPath(p_.files.PFileName).c_str(),
                                          failureText(f).c_str());
                         },
                     .revisedName = {},
                     .messages = &p_.messages};
    // The compilation converts with the calibration but leaves the live averaging alone.
    if (!CompileIt(c)) compiled = false;
    p_.openFiles.closeAll();
    if (compiled) std::fprintf(out_, "%s\n", fullPath(p_.files.PFileName).c_str());
    std::fflush(out_);
    return compiled;
}

void RecordSession::onFrame() {
    if (awaitingFirstFrame_) {
        // The LD file is made with the first frame: a port that never answers leaves none.
        awaitingFirstFrame_ = false;
        if (!startRecording()) return dFileFailed();
        // The interval runs from the start of the run, as if the file had been made then.
        if (p_.platform.clock.elapsedSeconds() > startedAt_ + p_.recorder.state().DiskRate)
            p_.recorder.makeLineDue();
    }
    if (linkLost_) {
        linkLost_ = false;
        std::fprintf(err_, "Serial link via Com Port %sh back at %s\n",
                     hexText(p_.link.PortBase).c_str(),
                     timeOfDayText(p_.platform.clock.now()).c_str());
        std::fflush(err_);
        // A new recording, whose first line is this frame.
        if (options_.record) {
            if (!startRecording()) return dFileFailed();
            p_.recorder.makeLineDue();
        }
    }
    if (!options_.record) return;
    if (options_.daily && p_.recorder.running()) {
        const LocalTime now = p_.platform.clock.now();
        if (now.day != recordingDay_.day || now.month != recordingDay_.month ||
            now.year != recordingDay_.year) {
            // Midnight: this day's pair is finished and the next day's starts with this poll.
            if (!endRecording()) outputFailed_ = true;
            if (!startRecording()) return dFileFailed();
            p_.recorder.makeLineDue();
        }
    }
    const RecordedLine r = recordLineOfPoll(p_);
    if (r.failure) {
        std::fprintf(err_, "record: %s: %s\n", fullPath(p_.recorder.dPath()).c_str(),
                     failureText(*r.failure).c_str());
        dFileFailed();
    }
}

void RecordSession::dFileFailed() {
    // The D file keeps its whole lines, without trailer or P file, as after a link failure.
    endOnLinkFailure(p_);
    options_.record = false;
    outputFailed_ = true;
    // The station's services (the archive, the web page, MQTT) have their own files and
    // networks: they go on until the run ends. Without them there is nothing left to do.
    if (listeners_.empty()) {
        failed_ = true;
    } else {
        std::fprintf(err_, "record: the recording has ended; the station's services go on\n");
        std::fflush(err_);
    }
}

bool RecordSession::onLinkFailure() {
    const LocalTime at = p_.platform.clock.now();
    const std::string text = linkFailureText(p_.link.PortBase, at);
    const std::string firstLine = text.substr(0, text.find('\r'));
    if (stop_) return false;  // stopped while waiting for the unit: ends as End Record
    if (!options_.keepGoing) {
        endOnLinkFailure(p_);
        std::fprintf(err_, "%s\n", firstLine.c_str());
        linkLost_ = true;
        return false;
    }
    if (!linkLost_) {
        std::fprintf(err_, "%s; retrying every %g seconds\n", firstLine.c_str(), RetrySeconds);
        std::fflush(err_);
        linkLost_ = true;
        // The recording ends with its trailer and P file, so that each stretch of frames is a
        // complete D/P pair; the next recording starts when frames come back.
        if (!endRecording()) outputFailed_ = true;
    }
    return false;
}

int RecordSession::run() {
    // However the run ends, the listeners hear that polling stopped.
    struct Stopped {
        Poller& poller;
        ~Stopped() { poller.stopped(); }
    } tellStopped{p_.poller};
    const Clock& clock = p_.platform.clock;
    startedAt_ = clock.elapsedSeconds();
    awaitingFirstFrame_ = options_.record;
    while (!stopped() && !failed_) {
        const double attempt = clock.elapsedSeconds();
        if (p_.poller.poll(true)) continue;
        if (stop_) break;
        if (!options_.keepGoing) return 1;
        // The next attempt begins ten seconds after this one began.
        const double left = attempt + RetrySeconds - clock.elapsedSeconds();
        if (left > 0) waiter_.wait(left);
    }
    if (failed_) return 1;
    if (!endRecording()) outputFailed_ = true;
    // The paths printed are output too: a full disk or a closed pipe there is a failure.
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        std::fprintf(err_, "record: standard output cannot be written: %s\n", std::strerror(errno));
        outputFailed_ = true;
    }
    // Every file must have been written whole for the run to count as done.
    return outputFailed_ ? 1 : 0;
}

}  // namespace nimbrel
