#pragma once
// What the timing benchmarks share: the best of a few runs, this process's CPU seconds, and a
// command run with its output going nowhere.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// The shortest of `runs` runs of `run`, in seconds.
template <class F> double bestOf(int runs, F run) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The CPU seconds (user and system) this process has used so far.
inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `f` with standard output (and, with `errorsToo`, standard error) going nowhere; returns
// what it returns.
template <class F> int withOutputGone(F f, bool errorsToo) {
    std::fflush(stdout);
    if (errorsToo) std::fflush(stderr);
    const int out = ::dup(1), err = errorsToo ? ::dup(2) : -1;
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (errorsToo) ::dup2(null, 2);
    const int status = f();
    std::fflush(stdout);
    if (errorsToo) std::fflush(stderr);
    ::dup2(out, 1);
    ::close(out);
    if (errorsToo) {
        ::dup2(err, 2);
        ::close(err);
    }
    ::close(null);
    return status;
}

// Runs `f` with standard output going nowhere.
template <class F> int quietly(F f) {
    return withOutputGone(f, false);
}

// Runs `f` with standard output and standard error going nowhere.
template <class F> int silently(F f) {
    return withOutputGone(f, true);
}

}  // namespace bench
