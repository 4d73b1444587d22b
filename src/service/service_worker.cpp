#include "service/service_worker.h"

#include <algorithm>

namespace nimbrel {

ServiceWorkerBase::ServiceWorkerBase(std::string name, std::string items, std::size_t capacity,
                                     std::FILE* err)
    : name_(std::move(name)), items_(std::move(items)),
      capacity_(std::max<std::size_t>(1, capacity)), err_(err) {}

ServiceWorkerBase::~ServiceWorkerBase() {
    stop();
}

void ServiceWorkerBase::startErased(std::function<void(const Erased&)> take,
                                    std::function<void()> woken) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || closed_) return;
    started_ = true;
    take_ = std::move(take);
    woken_ = std::move(woken);
    thread_ = std::thread([this] { run(); });
}

bool ServiceWorkerBase::pushErased(Erased item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        if (queue_.size() >= capacity_) {
            queue_.pop_front();  // the oldest goes; the worker names it when it next runs
            ++dropped_;
        }
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
    return true;
}

void ServiceWorkerBase::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeAsked_ = true;
    }
    changed_.notify_all();
}

void ServiceWorkerBase::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    std::lock_guard<std::mutex> joining(joining_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ServiceWorkerBase::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return !started_ || finished_ || (queue_.empty() && !wakeAsked_ && !busy_); });
}

bool ServiceWorkerBase::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && !closed_;
}

long ServiceWorkerBase::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void ServiceWorkerBase::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || wakeAsked_ || closed_; });
        if (dropped_ > droppedSaid_ && !saying_ && err_) {
            // Once for each stretch of falling behind, with what it had cost by then.
            saying_ = true;
            const long count = dropped_ - droppedSaid_;
            lock.unlock();
            std::fprintf(err_, "%s: fell behind; the oldest %ld %s were dropped\n", name_.c_str(),
                         count, items_.c_str());
            std::fflush(err_);
            lock.lock();
        }
        if (!queue_.empty()) {
            Erased item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            take_(item);
            item.reset();
            lock.lock();
            busy_ = false;
            if (queue_.empty()) {
                // Caught up: the next stretch of dropping is named again.
                saying_ = false;
                droppedSaid_ = dropped_;
            }
            changed_.notify_all();
            continue;
        }
        if (wakeAsked_) {
            wakeAsked_ = false;
            busy_ = true;
            lock.unlock();
            if (woken_) woken_();
            lock.lock();
            busy_ = false;
            changed_.notify_all();
            continue;
        }
        if (closed_) break;
    }
    finished_ = true;
    changed_.notify_all();
}

}  // namespace nimbrel
