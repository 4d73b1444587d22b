#include "service/alarm_command.h"

#include "platform/calendar_time.h"
#include "service/alarm_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbrel {

namespace {

// Why `path` cannot be run as a program: ENOENT, EACCES, ...; 0 when it can.
int unrunnable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EACCES;
    if (::access(path.c_str(), X_OK) != 0) return errno;
    return 0;
}

// How often the thread looks at the clock and its children while any runs.
constexpr int TurnMilliseconds = 50;

std::string valueText(double v) {
    if (std::isnan(v) || std::isinf(v)) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string shortSeconds(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

}  // namespace

std::vector<std::string> alarmEnvironment(const AlarmEvent& e) {
    return {"NIMBREL_ALARM=" + e.name, std::string("NIMBREL_STATE=") + alarmChangeName(e.change),
            "NIMBREL_READING=" + e.watched, "NIMBREL_VALUE=" + valueText(e.value),
            "NIMBREL_TIME=" + isoTimeText(e.at)};
}

struct AlarmCommands::Running {
    AlarmRun run;
    pid_t pid = -1;
    int fd = -1;  // the read end of its standard output and error
    double started = 0;
    double termAt = 0;
    bool termSent = false, killSent = false;
    std::vector<std::string> lines;
    std::string partial;
    // What the report calls it: "alarm frost: /usr/local/bin/tell (on)".
    std::string named() const {
        return "alarm " + run.name + ": " + run.command + " (" + run.state + ")";
    }
};

AlarmCommands::AlarmCommands(const Clock& clock, Report report, double limit, double grace)
    : clock_(clock), report_(std::move(report)), limit_(limit), grace_(grace) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { supervise(); });
}

AlarmCommands::~AlarmCommands() {
    stop();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void AlarmCommands::run(AlarmRun run) {
    std::string dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        auto& queue = waiting_[run.rule];
        if (queue.size() >= AlarmWaitingRuns) {
            dropped = "alarm " + queue.front().name + ": " + queue.front().command + " (" +
                      queue.front().state + ") is left out: its earlier runs have not ended";
            queue.pop_front();
        }
        queue.push_back(std::move(run));
    }
    if (!dropped.empty()) report_(dropped);
    if (wake_[1] >= 0) [[maybe_unused]]
        ssize_t n = ::write(wake_[1], "r", 1);
}

bool AlarmCommands::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_.empty()) return false;
    for (const auto& [rule, queue] : waiting_)
        if (!queue.empty()) return false;
    return true;
}

long AlarmCommands::turns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return turns_;
}

void AlarmCommands::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (wake_[1] >= 0) [[maybe_unused]]
        ssize_t n = ::write(wake_[1], "s", 1);
    if (thread_.joinable()) thread_.join();
}

void AlarmCommands::startWaiting() {
    for (auto& [rule, queue] : waiting_) {
        if (queue.empty()) continue;
        const bool busy = std::any_of(running_.begin(), running_.end(),
                                      [&, r = rule](const Running* x) { return x->run.rule == r; });
        if (busy) continue;
        auto* r = new Running;
        r->run = std::move(queue.front());
        queue.pop_front();
        // Everything the child needs is made before it starts.
        std::vector<std::string> args{r->run.command};
        args.insert(args.end(), r->run.args.begin(), r->run.args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The program's environment without its own NIMBREL_ variables: the secrets
        // (NIMBREL_MQTT_PASSWORD, NIMBREL_WU_KEY) never reach a command.
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "NIMBREL_", 8) != 0) env.push_back(*e);
        env.insert(env.end(), r->run.environment.begin(), r->run.environment.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // A command that cannot run is said so before the spawn: where the spawn cannot report
        // a failed exec (an emulated board), the child would only exit with 127.
        if (const int why = unrunnable(r->run.command)) {
            const std::string line = "alarm " + r->run.name + ": cannot run " + r->run.command +
                                     ": " + std::strerror(why);
            delete r;
            report_(line);
            continue;
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            const std::string line = r->named() + ": cannot run: " + std::strerror(errno);
            delete r;
            report_(line);
            continue;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so that an end reaches what it started too; the signals as a
        // fresh program has them.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int rc =
            ::posix_spawn(&pid, r->run.command.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            const std::string line = "alarm " + r->run.name + ": cannot run " + r->run.command +
                                     ": " + std::strerror(rc);
            delete r;
            report_(line);
            continue;
        }
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        r->pid = pid;
        r->fd = out[0];
        r->started = clock_.elapsedSeconds();
        running_.push_back(r);
    }
}

void AlarmCommands::readOutput(Running& r) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(r.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(r.fd);
                r.fd = -1;
            }
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (r.lines.size() >= AlarmOutputLines) break;
            if (c == '\n') {
                if (!r.partial.empty() && r.partial.back() == '\r') r.partial.pop_back();
                r.lines.push_back(r.partial);
                r.partial.clear();
            } else if (r.partial.size() < AlarmOutputLineLength) {
                r.partial += c == '\r' || c == '\t' ? ' ' : c;
            }
        }
    }
}

void AlarmCommands::finish(Running& r, int status) {
    if (r.fd >= 0) {
        readOutput(r);
        if (r.fd >= 0) ::close(r.fd);  // what a child of its own still holds open is not waited for
        r.fd = -1;
    }
    if (!r.partial.empty() && r.lines.size() < AlarmOutputLines) r.lines.push_back(r.partial);
    std::string how;
    if (r.termSent) {
        how = "was ended after " + shortSeconds(limit_) + " seconds";
    } else if (WIFEXITED(status)) {
        how = "exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        how = std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
    }
    report_(r.named() + " " + how);
    for (const std::string& line : r.lines)
        report_(r.named() + ": " + line);
}

void AlarmCommands::supervise() {
    for (;;) {
        std::vector<pollfd> fds;
        int timeout = -1;  // nothing runs: asleep until a run is handed over
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            ++turns_;
            startWaiting();
            fds.push_back({wake_[0], POLLIN, 0});
            for (Running* r : running_)
                if (r->fd >= 0) fds.push_back({r->fd, POLLIN, 0});
            if (!running_.empty() || wake_[0] < 0) timeout = TurnMilliseconds;
        }
        ::poll(fds.data(), fds.size(), timeout);
        char drain[64];
        while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
        }
        std::vector<Running*> ended;
        std::vector<int> statuses;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const double now = clock_.elapsedSeconds();
            for (auto it = running_.begin(); it != running_.end();) {
                Running* r = *it;
                if (r->fd >= 0) readOutput(*r);
                int status = 0;
                if (::waitpid(r->pid, &status, WNOHANG) == r->pid) {
                    // Left among the running until reported, so that idle() means done.
                    ended.push_back(r);
                    statuses.push_back(status);
                    ++it;
                    continue;
                }
                if (!r->termSent && now - r->started >= limit_) {
                    ::kill(-r->pid, SIGTERM);
                    r->termSent = true;
                    r->termAt = now;
                } else if (r->termSent && !r->killSent && now - r->termAt >= grace_) {
                    ::kill(-r->pid, SIGKILL);
                    r->killSent = true;
                }
                ++it;
            }
        }
        for (std::size_t i = 0; i < ended.size(); ++i)
            finish(*ended[i], statuses[i]);
        std::lock_guard<std::mutex> lock(mutex_);
        for (Running* r : ended) {
            std::erase(running_, r);
            delete r;
        }
    }
    // The station stops: what still runs is ended, a second after SIGTERM with SIGKILL.
    std::vector<Running*> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(running_);
        waiting_.clear();
    }
    for (Running* r : left)
        ::kill(-r->pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (Running* r : left) {
        int status = 0;
        while (::waitpid(r->pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(-r->pid, SIGKILL);
                ::waitpid(r->pid, &status, 0);
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        if (r->fd >= 0) ::close(r->fd);
        report_(r->named() + " was ended: the station stopped");
        delete r;
    }
}

}  // namespace nimbrel
