/*
 * Starts a program as a child process, reads the device path from the first line of its standard
 * output through a pipe, and ends it with SIGTERM. The constructor either fills path_ or throws.
 * stop sets pid_ and out_ to -1, so a second call, such as the destructor's, does nothing and
 * returns -1.
 */
#include "unitsim/unit_sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel::unitsim {

UnitSimProcess::UnitSimProcess(const std::string& executable,
                               const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes on standard
    // output lacks the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    std::vector<std::string> argvText{executable};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("cannot start ") + executable);
    }
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    // The first line is the path; wait for it in poll, never longer than ten seconds.
    std::string line;
    for (int waited = 0; line.find('\n') == std::string::npos;) {
        pollfd p{out_, POLLIN, 0};
        if (waited >= 10000) break;
        int r = ::poll(&p, 1, 100);
        // A round counts as 100 ms even when bytes came sooner, so there are at most 100 rounds.
        waited += 100;
        if (r <= 0) continue;
        char buf[256];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    auto end = line.find('\n');
    if (end == std::string::npos || end == 0) {
        // No destructor runs when a constructor throws, so the child and the pipe are released
        // here.
        stop();
        throw std::runtime_error(executable + " printed no device path");
    }
    path_ = line.substr(0, end);
}

UnitSimProcess::~UnitSimProcess() {
    stop();
}

int UnitSimProcess::stop() {
    int status = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return status;
}

}  // namespace nimbrel::unitsim
