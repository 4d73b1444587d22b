// The service worker: items taken in order on a thread of their own, a full queue dropping the
// oldest and saying so once for each stretch, a wake-up, and a stop that takes what is queued,
// joins and refuses more.
#include "service/service_worker.h"
#include "support/captured_stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

using test::Captured;

// A door the worker waits at until the test opens it.
class Gate {
  public:
    void pass() {
        std::unique_lock<std::mutex> lock(m_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void awaitWaiter() {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [&] { return waiting_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = false;
        waiting_ = false;
    }

  private:
    std::mutex m_;
    std::condition_variable changed_;
    bool open_ = false, waiting_ = false;
};

TEST(ServiceWorker, TakesTheItemsInOrderOnAThreadOfItsOwn) {
    ServiceWorker<int> worker("test", "items", 100, nullptr);
    std::vector<int> taken;
    std::thread::id where;
    worker.start([&](const std::shared_ptr<const int>& item) {
        taken.push_back(*item);
        where = std::this_thread::get_id();
    });
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(worker.push(std::make_shared<const int>(i)));
    worker.waitUntilIdle();
    std::vector<int> want;
    for (int i = 0; i < 50; ++i)
        want.push_back(i);
    EXPECT_EQ(taken, want);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_EQ(worker.dropped(), 0);
}

TEST(ServiceWorker, AFullQueueDropsTheOldestAndSaysSoOnceForEachStretch) {
    Captured err;
    Gate gate;
    ServiceWorker<int> worker("test", "polls", 4, err.file);
    std::vector<int> taken;
    worker.start([&](const std::shared_ptr<const int>& item) {
        if (*item == 0 || *item == 100) gate.pass();
        taken.push_back(*item);
    });
    worker.push(std::make_shared<const int>(0));
    gate.awaitWaiter();  // the worker holds item 0; 1 to 9 queue behind it, 4 at most
    for (int i = 1; i <= 9; ++i)
        worker.push(std::make_shared<const int>(i));
    EXPECT_EQ(worker.dropped(), 5);
    gate.open();
    worker.waitUntilIdle();
    EXPECT_EQ(taken, (std::vector<int>{0, 6, 7, 8, 9}));
    EXPECT_EQ(err.text(), "test: fell behind; the oldest 5 polls were dropped\n");

    // Caught up: the next stretch is named again, with its own count.
    gate.close();
    worker.push(std::make_shared<const int>(100));
    gate.awaitWaiter();
    for (int i = 101; i <= 106; ++i)
        worker.push(std::make_shared<const int>(i));
    gate.open();
    worker.waitUntilIdle();
    EXPECT_EQ(worker.dropped(), 7);
    EXPECT_EQ(err.text(), "test: fell behind; the oldest 5 polls were dropped\n"
                          "test: fell behind; the oldest 2 polls were dropped\n");
}

TEST(ServiceWorker, AStopTakesWhatIsQueuedJoinsAndRefusesMore) {
    Gate gate;
    ServiceWorker<int> worker("test", "items", 100, nullptr);
    std::vector<int> taken;
    worker.start([&](const std::shared_ptr<const int>& item) {
        if (*item == 0) gate.pass();
        taken.push_back(*item);
    });
    worker.push(std::make_shared<const int>(0));
    gate.awaitWaiter();
    for (int i = 1; i <= 3; ++i)
        worker.push(std::make_shared<const int>(i));
    std::thread stopper([&] { worker.stop(); });
    gate.open();
    stopper.join();
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3}));  // seen here: the worker has ended
    EXPECT_FALSE(worker.running());
    EXPECT_FALSE(worker.push(std::make_shared<const int>(4)));
    worker.stop();  // again: nothing happens
    EXPECT_EQ(taken.size(), 4u);
}

TEST(ServiceWorker, AWakeUpRunsItsWokenStepOnTheWorker) {
    ServiceWorker<int> worker("test", "items", 10, nullptr);
    int woken = 0;
    std::thread::id where;
    worker.start([](const std::shared_ptr<const int>&) {},
                 [&] {
                     ++woken;
                     where = std::this_thread::get_id();
                 });
    worker.wake();
    worker.waitUntilIdle();
    EXPECT_EQ(woken, 1);
    EXPECT_NE(where, std::this_thread::get_id());
    worker.stop();
    EXPECT_EQ(woken, 1);
}

}  // namespace
}  // namespace nimbrel
