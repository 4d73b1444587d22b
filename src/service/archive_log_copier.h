#pragma once
// The SQLite archive's copier of its write-ahead log into the database file, on a thread of its
// own while a long import writes.
#include "service/archive_sqlite.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nimbrel {

// Copies what is committed in the write-ahead log into the database file on a connection of
// its own, each time it is poked; a passive copy never makes the writer wait. What it fails to
// copy the next copy (or the closing connection) takes.
class LogCopier {
  public:
    // Throws SqliteError when the file cannot be opened and read here.
    explicit LogCopier(const std::string& path)
        : db_(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) {
        db_.queryInt("PRAGMA journal_mode");  // reads the file: the log is known from here
        thread_ = std::thread([this] { run(); });
    }
    ~LogCopier() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        poked_.notify_one();
        thread_.join();
    }
    void poke() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        poked_.notify_one();
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            poked_.wait(lock, [&] { return pending_ || done_; });
            if (done_) return;
            pending_ = false;
            lock.unlock();
            sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
            lock.lock();
        }
    }

    sqlite::Database db_;
    std::mutex mutex_;
    std::condition_variable poked_;
    bool pending_ = false, done_ = false;
    std::thread thread_;
};

}  // namespace nimbrel
