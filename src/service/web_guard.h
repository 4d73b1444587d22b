#pragma once
// What keeps the web server's connections for the clients that mean well: the names a request
// may give in its Host header (a page elsewhere that rebinds its own name to the station's
// address is refused), and a deadline for each request head, which a byte now and then does not
// move, so a slow or stuck client loses its connection instead of holding it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nimbrel {

// The names the station answers to: any IP address (a browser that asks for an address has the
// station itself as its origin), `localhost`, this machine's host name (and NAME.local), the
// bound address and the names given with --http-name.
class HostNames {
  public:
    HostNames(const std::string& boundAddress, const std::vector<std::string>& names);
    // `host` as the Host header carries it: "name", "name:port", "[v6]:port".
    bool allows(std::string_view host) const;

  private:
    std::set<std::string> names_;  // in lower case, without a trailing dot
};

// The text of a 421: one line.
inline constexpr const char* UnknownHostText =
    "This station answers only to its address and to the names given with --http-name.\n";

// The head deadlines of the open connections. A connection has `seconds` from its opening, and
// again from the end of each answer, to bring a whole request head; then its socket is shut and
// the server drops it. A thread of its own looks four times a second.
class HeadDeadlines {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        int fd = -1;
        Clock::time_point deadline;
        bool waiting = true;  // for a head
        bool cut = false;
    };

    explicit HeadDeadlines(double seconds);
    ~HeadDeadlines();
    HeadDeadlines(const HeadDeadlines&) = delete;
    HeadDeadlines& operator=(const HeadDeadlines&) = delete;

    void start();
    void stop();

    Entry* opened(int fd);
    void headCame(Entry* e);
    void answered(Entry* e);  // the next head's deadline starts
    void closed(Entry* e);
    long cut() const;  // connections cut so far

  private:
    void watch();

    const Clock::duration span_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::set<Entry*> entries_;
    long cut_ = 0;
    bool running_ = false;
    std::thread thread_;
};

// Whether an Accept-Encoding header takes gzip (not with q=0).
bool acceptsGzip(const char* acceptEncoding);
// `body` compressed as a gzip stream.
std::string gzipped(std::string_view body);
// A strong entity tag of `body`: a quoted hash.
std::string entityTag(std::string_view body);
// Whether an If-None-Match header names `tag` (or is "*").
bool tagMatches(const char* ifNoneMatch, const std::string& tag);

}  // namespace nimbrel
