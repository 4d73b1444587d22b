#pragma once
// How a station service runs beside the poll: a thread of its own, fed by a bounded queue of
// shared, immutable items (a poll's readings, an interval's record). The poll's thread only puts
// a pointer in the queue and returns; everything else happens on the worker. A worker that falls
// behind drops the oldest items and says so once (one line on its error stream, from the
// worker's own thread, when it next runs); a stop closes the queue, lets the worker finish what
// is queued and joins it.
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nimbrel {

// The queue and the thread, for items of any type (ServiceWorker gives them theirs).
class ServiceWorkerBase {
  public:
    // `name` starts its lines ("archive"); `items` names what it is fed ("polls"); `capacity`
    // is the most items that wait (at least 1); `err` receives the line about dropped items
    // (none when null).
    ServiceWorkerBase(std::string name, std::string items, std::size_t capacity, std::FILE* err);
    virtual ~ServiceWorkerBase();
    ServiceWorkerBase(const ServiceWorkerBase&) = delete;
    ServiceWorkerBase& operator=(const ServiceWorkerBase&) = delete;

    // Runs `woken` once more on the worker, soon (an outside change it should look at).
    void wake();
    // Closes the queue: later items are refused; the worker takes what is queued, runs
    // `woken` when asked for, and ends; returns once it has. Safe to call more than once, and
    // when never started.
    void stop();
    // Waits until the worker has taken every item queued so far and is waiting for more (for
    // tests and for a caller that must see the effect of what it queued).
    void waitUntilIdle();

    bool running() const;
    // Items dropped so far because the queue was full.
    long dropped() const;

  protected:
    using Erased = std::shared_ptr<const void>;
    void startErased(std::function<void(const Erased&)> take, std::function<void()> woken);
    // False when the queue is closed (the item is not taken).
    bool pushErased(Erased item);

  private:
    void run();

    const std::string name_, items_;
    const std::size_t capacity_;
    std::FILE* const err_;
    std::function<void(const Erased&)> take_;
    std::function<void()> woken_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // an item, a wake-up, the stop, or the worker idle
    std::deque<Erased> queue_;
    bool closed_ = false;
    bool wakeAsked_ = false;
    bool busy_ = false;  // the worker is taking an item or running `woken`
    bool started_ = false, finished_ = false;
    long dropped_ = 0;
    long droppedSaid_ = 0;  // dropped_ when the worker last said so
    bool saying_ = false;   // within a stretch of dropping that was already named
    std::mutex joining_;    // one stop joins the thread
    std::thread thread_;
};

template <class Item> class ServiceWorker : public ServiceWorkerBase {
  public:
    using ServiceWorkerBase::ServiceWorkerBase;
    ~ServiceWorker() override { stop(); }

    // Starts the thread: `take` gets each item in the order queued, `woken` runs after a
    // wake(). Both run on the worker only.
    void start(std::function<void(const std::shared_ptr<const Item>&)> take,
               std::function<void()> woken = {}) {
        startErased([take = std::move(take)](
                        const Erased& item) { take(std::static_pointer_cast<const Item>(item)); },
                    std::move(woken));
    }
    // From any thread, at once: false when the worker is stopped (the item is not taken).
    bool push(std::shared_ptr<const Item> item) { return pushErased(std::move(item)); }
};

}  // namespace nimbrel
