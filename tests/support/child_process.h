#pragma once
// A program started for an end-to-end test, with its standard output and error on pipes.
// Stopped with SIGTERM when it is still running at the end of the test.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace nimbrel::test {

// A child process with its standard output (and error) on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;

    Child() = default;
    Child(Child&& o) noexcept : pid(o.pid), out(o.out), err(o.err) { o.pid = o.out = o.err = -1; }
    Child& operator=(Child&& o) noexcept {
        std::swap(pid, o.pid);
        std::swap(out, o.out);
        std::swap(err, o.err);
        return *this;
    }

    // `errTo`, when given, is the descriptor the program's standard error goes to (a terminal,
    // say) instead of a pipe.
    static Child start(const std::vector<std::string>& args, int errTo = -1) {
        Child c;
        int o[2], e[2];
        if (::pipe(o) != 0 || ::pipe(e) != 0) return c;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_adddup2(&fa, errTo >= 0 ? errTo : e[1], 2);
        posix_spawn_file_actions_addclose(&fa, o[0]);
        posix_spawn_file_actions_addclose(&fa, e[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(o[1]);
        ::close(e[1]);
        c.out = o[0];
        c.err = e[0];
        return c;
    }
    std::string readLine() {
        std::string line;
        char ch;
        while (::read(out, &ch, 1) == 1 && ch != '\n')
            line.push_back(ch);
        return line;
    }
    static std::string drain(int fd) {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }
    // Reads both streams to their end and returns the exit status.
    int finish(std::string& stdoutText, std::string& stderrText) {
        stdoutText = drain(out);
        stderrText = drain(err);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads standard error until it holds `text` or `seconds` have passed; returns all read so
    // far (kept for the next call).
    bool errorShows(const std::string& text, double seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (errSoFar.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{err, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[1024];
            ssize_t n = ::read(err, buf, sizeof buf);
            if (n <= 0) return false;
            errSoFar.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    std::string errSoFar;

    // Waits for the end without reading the streams (for programs that print little).
    int wait() {
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() {
        stop();
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
};

// What a program did, run to its end: its exit status and all it wrote on each stream.
struct Ran {
    int status = -1;
    std::string out, err;
    long errLines() const { return std::count(err.begin(), err.end(), '\n'); }
};

// Runs the program of `args` to its end.
inline Ran runToEnd(const std::vector<std::string>& args) {
    Child c = Child::start(args);
    Ran r;
    r.status = c.finish(r.out, r.err);
    return r;
}

}  // namespace nimbrel::test
