#pragma once
// Waiting on the real clock for what another thread or process does: the condition polled
// until it holds or a generous bound has passed. Never a measure of how long it took.
#include <chrono>
#include <thread>

namespace nimbrel::test {

// Whether `done` holds within `seconds`, asked every `every` and once more at the end.
template <class F>
bool eventually(F done, double seconds = 30,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

}  // namespace nimbrel::test
