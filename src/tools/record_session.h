#pragma once
// The headless recording of `nimbrel-tools record`: polls the unit as the main window does and
// records through the same recorder as the Recording button, from the D file's header to its
// trailer and the P file compiled from it. Runs on any Clock and port, so tests drive it on the
// fake clock.
#include "platform/clock.h"
#include "station/live_display.h"
#include "station/poller.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel {

struct Program;
class Failure;

struct RecordOptions {
    double seconds = -1;  // how long to run on the clock; negative: until stopped
    bool daily = false;   // a new D/P pair at each local midnight
    bool keepGoing = false;
    bool record = true;  // false: poll (and publish) without writing files
};

// Waits on behalf of the session (the 10-second retry of --keep-going); tests advance a fake
// clock instead.
class Waiter {
  public:
    virtual ~Waiter() = default;
    virtual void wait(double seconds) = 0;
};

inline constexpr double RetrySeconds = 10;

class RecordSession {
  public:
    // `stop` is set (by a signal handler) to end the run as End Record ends a recording.
    // `out` receives the paths of the files written, `err` the failures and changes of state.
    RecordSession(Program& p, const RecordOptions& options, const volatile std::sig_atomic_t& stop,
                  Waiter& waiter, std::FILE* out, std::FILE* err);
    ~RecordSession();
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    // Listeners hear of a poll once the averaging rings hold only frames received in this
    // run (from the 16th poll on), so that it never sees them filling from zero.
    void addListener(PollListener* listener);
    // Runs to the end; returns the exit status: 0 after --seconds or a stop, 1 after a link
    // failure (without --keep-going) or when a D file, its trailer or a P file could not be
    // written whole. The first D file is made with the first frame received. A D file that
    // cannot be written ends the recording; with listeners added (the station's services)
    // the polls go on for them until the run ends.
    int run();

    // Recordings started so far.
    int recordings() const { return recordings_; }

  private:
    bool startRecording();
    bool endRecording();   // trailer and P file; false when the P file could not be made
    void onFrame();        // every received frame, before its display
    void dFileFailed();    // a D file that cannot be made or written: the recording ends
    bool onLinkFailure();  // the poll's serialFail
    bool stopped() const;
    std::string fullPath(const std::string& name) const;
    std::string failureText(const Failure& f) const;

    Program& p_;
    RecordOptions options_;
    const volatile std::sig_atomic_t& stop_;
    Waiter& waiter_;
    std::FILE* out_;
    std::FILE* err_;
    // Writes the recorded line of each decoded frame.
    struct Recorder : PollListener {
        explicit Recorder(RecordSession& s) : session(s) {}
        void decoded() override { session.onFrame(); }
        void polled(const LiveDisplay&, const LocalTime&) override {}
        RecordSession& session;
    };
    Recorder recorder_{*this};
    std::vector<PollListener*> listeners_;  // added to the program's poller for this session
    double startedAt_ = 0;
    LocalTime recordingDay_{};
    bool linkLost_ = false;
    bool awaitingFirstFrame_ = false;  // no frame yet, so no LD file yet
    bool outputFailed_ = false;        // a trailer or an LP file was not written whole
    bool failed_ = false;
    int recordings_ = 0;
    std::string folder_;
};

}  // namespace nimbrel
