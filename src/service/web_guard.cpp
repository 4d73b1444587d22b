#include "service/web_guard.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace nimbrel {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

bool isIpv4(const std::string& s) {
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isIpv6(const std::string& s) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

}  // namespace

HostNames::HostNames(const std::string& boundAddress, const std::vector<std::string>& names) {
    names_.insert("localhost");
    if (!boundAddress.empty()) names_.insert(lowered(boundAddress));
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        const std::string h = lowered(host);
        names_.insert(h);
        if (h.find('.') == std::string::npos) names_.insert(h + ".local");
    }
    for (const std::string& n : names)
        names_.insert(lowered(n));
}

bool HostNames::allows(std::string_view host) const {
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t'))
        host.remove_prefix(1);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t'))
        host.remove_suffix(1);
    if (host.empty()) return false;
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' ||
                              rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
            return false;
        return isIpv6(std::string(host.substr(1, close - 1)));
    }
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        if (host.find(':') != colon) return false;  // an IPv6 address outside brackets
        if (host.substr(colon + 1).find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        host = host.substr(0, colon);
    }
    const std::string name = lowered(host);
    if (name.empty()) return false;
    return isIpv4(name) || names_.count(name) > 0;
}

HeadDeadlines::HeadDeadlines(double seconds)
    : span_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}

HeadDeadlines::~HeadDeadlines() {
    stop();
}

void HeadDeadlines::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { watch(); });
}

void HeadDeadlines::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

HeadDeadlines::Entry* HeadDeadlines::opened(int fd) {
    auto* e = new Entry;
    e->fd = fd;
    e->deadline = Clock::now() + span_;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert(e);
    return e;
}

void HeadDeadlines::headCame(Entry* e) {
    if (!e) return;
    std::lock_guard<std::mutex> lock(mutex_);
    e->waiting = false;
}

void HeadDeadlines::answered(Entry* e) {
    if (!e) return;
    std::lock_guard<std::mutex> lock(mutex_);
    e->waiting = true;
    e->deadline = Clock::now() + span_;
}

void HeadDeadlines::closed(Entry* e) {
    if (!e) return;
    {
        // The server closes the socket only after this: the watch never shuts a reused number.
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(e);
    }
    delete e;
}

long HeadDeadlines::cut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

void HeadDeadlines::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        const auto now = Clock::now();
        for (Entry* e : entries_) {
            if (e->waiting && !e->cut && now >= e->deadline) {
                // Shut, not closed: the server sees the end of the stream and drops the
                // connection on its own thread.
                ::shutdown(e->fd, SHUT_RDWR);
                e->cut = true;
                ++cut_;
            }
        }
        wake_.wait_for(lock, std::chrono::milliseconds(250));
    }
}

bool acceptsGzip(const char* header) {
    if (!header) return false;
    std::string_view rest(header);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t semi = item.find(';');
        std::string token = lowered(item.substr(0, semi));
        token.erase(std::remove_if(token.begin(), token.end(),
                                   [](char c) { return c == ' ' || c == '\t'; }),
                    token.end());
        if (token != "gzip" && token != "x-gzip") continue;
        if (semi == std::string_view::npos) return true;
        std::string params = lowered(item.substr(semi + 1));
        params.erase(std::remove_if(params.begin(), params.end(),
                                    [](char c) { return c == ' ' || c == '\t'; }),
                     params.end());
        if (params.rfind("q=", 0) != 0) return true;
        return std::strtod(params.c_str() + 2, nullptr) > 0;
    }
    return false;
}

std::string gzipped(std::string_view body) {
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer; level 5 keeps it cheap for the history.
    if (deflateInit2(&z, 5, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

std::string entityTag(std::string_view body) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : body) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
    return buf;
}

bool tagMatches(const char* header, const std::string& tag) {
    if (!header) return false;
    std::string_view rest(header);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.rfind("W/", 0) == 0) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

}  // namespace nimbrel
