// The CWOP upload: the APRS weather report, the APRS-IS exchange over a plain TCP socket, and
// the service with its options and its [cwop] keys.
#include "service/cwop_upload.h"

#include "service/option_values.h"
#include "service/service_health.h"
#include "service/station_service.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifndef NIMBREL_VERSION
// Must stay a string literal, because aprsLogin joins it to the literals beside it at compile
// time; a build that defines its own value has to supply the quotes too.
#define NIMBREL_VERSION "unknown"
#endif

namespace nimbrel {

namespace {

// Limits in seconds for the stages of one upload. ConnectSeconds starts anew for each address
// tried and AnswerSeconds for each readLine or write call, so a slow server can hold an upload
// longer than the sum of the four.
inline constexpr double LookupSeconds = 30;
inline constexpr double ConnectSeconds = 15;
inline constexpr double AnswerSeconds = 15;
inline constexpr double ClosingSeconds = 5;
// Bytes held without a line end, so a server that never sends '\n' cannot make buffer_ grow
// without bound.
inline constexpr size_t LongestLine = 512;

// A field of `width` digits ("%0*d"), or dots when the value is missing or does not fit.
std::string field(double value, int width, int least, int most) {
    // lround has no defined result for NaN or infinity, so these become dots before it is called.
    if (!std::isfinite(value)) return std::string(static_cast<size_t>(width), '.');
    const long v = std::lround(value);
    // The range is tested after rounding, so the text cannot outgrow its width: 99.6 with a `most`
    // of 99 rounds to 100 and gives dots.
    if (v < least || v > most) return std::string(static_cast<size_t>(width), '.');
    char buf[16];
    // The sign uses up one place of the width: -5 at width 3 is "-05".
    std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    return buf;
}

// One coordinate: whole degrees of `degreeDigits`, minutes, hundredths of a minute, hemisphere.
std::string coordinate(double value, int degreeDigits, char positive, char negative) {
    // Rounding once, in hundredths of a minute, lets a carry run up into minutes and degrees, so
    // "60.00" minutes cannot appear. 42.3408 gives 254045: 42 degrees with 2045 left, written
    // "4220.45N"; 42.99999 gives 258000, written "4300.00N".
    const long hundredths = std::lround(std::fabs(value) * 6000);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*ld%02ld.%02ld%c", degreeDigits, hundredths / 6000,
                  hundredths % 6000 / 100, hundredths % 100, value < 0 ? negative : positive);
    return buf;
}

using Steady = std::chrono::steady_clock;

// Deadlines are on the steady clock, so setting the system time neither shortens nor stretches a
// wait.
Steady::time_point after(double seconds) {
    return Steady::now() +
           std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// A socket of the exchange: waits that a stop ends at once.
class Link {
  public:
    // wakeFd is only borrowed: the destructor closes fd_ alone, so the descriptor must stay open
    // as long as the Link is in use.
    Link(int wakeFd) : wake_(wakeFd) {}
    ~Link() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same socket a second time.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // "" when connected, else why not.
    std::string connect(const std::string& host, int port) {
        // The name is looked up on a thread of its own, so that a stop need not wait for a
        // resolver that does not answer: the thread is left to end by itself.
        auto lookup = std::make_shared<Lookup>();
        // doneFd is opened by the initialiser of Lookup, just before this test, so errno still
        // holds the reason.
        if (lookup->doneFd < 0)
            return std::string("cannot look up the server: ") + std::strerror(errno);
        // The thread may outlive this call and the Link, so it holds copies of host and port and a
        // share of lookup, and must not touch any member.
        std::thread([lookup, host, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            lookup->rc =
                ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &lookup->list);
            // rc and list are written before this release store and read only after the acquire
            // load below, so the caller sees both complete.
            lookup->finished.store(true, std::memory_order_release);
            // An eventfd takes eight-byte writes; adding 1 makes doneFd readable and ends the wait
            // below.
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(lookup->doneFd, &one, sizeof one);
        }).detach();
        // When this gives up, the thread keeps the last share of lookup, and the list and the
        // descriptor are released when it ends.
        if (!wait(lookup->doneFd, POLLIN, after(LookupSeconds)) ||
            !lookup->finished.load(std::memory_order_acquire))
            return stopped_ ? "stopped" : "cannot find the server: no answer in time";
        // rc is a getaddrinfo code and not an errno value, hence gai_strerror.
        if (lookup->rc != 0)
            return std::string("cannot find the server: ") + ::gai_strerror(lookup->rc);
        addrinfo* list = lookup->list;
        // Reported as it stands for an empty list; otherwise each failed address replaces it, so
        // the message tells of the last one tried.
        std::string why = "no address";
        for (addrinfo* a = list; a; a = a->ai_next) {
            // Non-blocking, so that connect, send and recv return at once and the waiting is done
            // in wait(), where a stop can end it.
            fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           a->ai_protocol);
            if (fd_ < 0) {
                why = std::strerror(errno);
                continue;
            }
            int error = 0;
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
                error = errno;
                if (error == EINPROGRESS) {
                    // Stands if the wait fails. If it succeeds, SO_ERROR replaces it with the true
                    // result, since a socket also turns writable when its connection was refused;
                    // 0 means connected.
                    error = ETIMEDOUT;
                    if (wait(fd_, POLLOUT, after(ConnectSeconds))) {
                        socklen_t len = sizeof error;
                        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
                    }
                }
            }
            if (error == 0) break;
            why = std::strerror(error);
            ::close(fd_);
            // Marks that no socket is open, for the return below and for the destructor, which
            // would otherwise close the number again.
            fd_ = -1;
        }
        return fd_ >= 0 ? std::string() : "cannot connect: " + why;
    }

    // The next line without its end; false (with `why`) when none comes in time.
    bool readLine(std::string& line, std::string& why) {
        // One deadline covers the whole line, so a server that sends a byte at a time does not
        // extend it.
        const auto deadline = after(AnswerSeconds);
        for (;;) {
            // The buffer is searched before any wait, because one recv can bring several lines;
            // what follows the first stays for the next call.
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, end + 1);
                return true;
            }
            // Reached only when no line end is held, so a buffer with several short lines in it is
            // not refused.
            if (buffer_.size() > LongestLine) {
                why = "the server sent an overlong line";
                return false;
            }
            if (!wait(fd_, POLLIN, deadline)) {
                why = stopped_ ? "stopped" : "the server did not answer in time";
                return false;
            }
            char buf[512];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0) {
                why = "the server closed the connection";
                return false;
            }
            if (n < 0) {
                // Readiness can be false and a signal can interrupt; both go back to the wait with
                // the same deadline.
                if (errno == EAGAIN || errno == EINTR) continue;
                why = std::strerror(errno);
                return false;
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    bool write(const std::string& text, std::string& why) {
        const auto deadline = after(AnswerSeconds);
        for (size_t done = 0; done < text.size();) {
            // MSG_NOSIGNAL turns a broken connection into an EPIPE error; without it SIGPIPE would
            // by default end the process. A send may take only part of the text, so `done` marks
            // where the next one starts.
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                why = std::strerror(errno);
                return false;
            } else if (!wait(fd_, POLLOUT, deadline)) {
                why = stopped_ ? "stopped" : "the server took nothing in time";
                return false;
            }
        }
        return true;
    }

    // Ends the connection from this side and reads what the server still sends until it ends
    // its side, so that the report is not cut off by a reset.
    void close() {
        ::shutdown(fd_, SHUT_WR);
        // One limit for the whole drain, which a stop ends too. The descriptor itself stays open
        // until the destructor closes it.
        const auto deadline = after(ClosingSeconds);
        char buf[512];
        while (wait(fd_, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
    }

  private:
    // The answer of a name lookup, shared with its thread.
    struct Lookup {
        int doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // readable when it is in
        std::atomic<bool> finished{false};
        int rc = 0;
        addrinfo* list = nullptr;
        // Runs when the later of connect() and the lookup thread lets go, so neither can free the
        // list while the other uses it.
        ~Lookup() {
            if (list) ::freeaddrinfo(list);
            if (doneFd >= 0) ::close(doneFd);
        }
    };

    // Until `fd` is ready for `events`; false at the deadline or a stop.
    bool wait(int fd, short events, Steady::time_point deadline) {
        for (;;) {
            // Worked out anew on each turn, as poll can return early for a signal or at the cap of
            // 60000 ms, which also keeps the timeout within an int.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
            const int n =
                ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (n < 0 && errno != EINTR) return false;
            // The wake descriptor is looked at first, so a stop wins over data that is ready at
            // the same moment.
            if (fds[1].revents) {
                stopped_ = true;
                return false;
            }
            // Error and hang-up events count as ready too; the caller's next recv, send or
            // getsockopt then tells the reason.
            if (fds[0].revents) return true;
        }
    }

    int wake_;
    int fd_ = -1;
    // Tells a stop from a deadline after wait() returned false; it is never cleared, as a Link
    // serves one exchange.
    bool stopped_ = false;
    std::string buffer_;
};

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Makes a server's text fit for a one-line message: control and non-ASCII bytes are dropped and at
// most 100 characters are kept.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (c >= 0x20 && c < 0x7f && out.size() < 100) out += static_cast<char>(c);
    return out;
}

}  // namespace

std::string aprsCallsign(const std::string& text) {
    std::string call;
    for (unsigned char c : text)
        call += static_cast<char>(std::toupper(c));
    // Without a dash this is npos, and substr then takes the whole text as the base. "n0call-13"
    // splits into "N0CALL" and "13".
    const size_t dash = call.find('-');
    const std::string base = call.substr(0, dash);
    const std::string ssid = dash == std::string::npos ? "" : call.substr(dash + 1);
    auto alnum = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(),
                           [](unsigned char c) { return std::isalnum(c) != 0; });
    };
    if (base.size() < 3 || base.size() > 9 || !alnum(base)) return {};
    // A dash with nothing after it is refused, and so is a second dash, which lands in ssid and is
    // not alphanumeric.
    if (dash != std::string::npos && (ssid.empty() || ssid.size() > 2 || !alnum(ssid))) return {};
    return call;
}

bool parseAprsPosition(const std::string& text, double& latitude, double& longitude) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& s, double least, double most, double& out) {
        // strtod alone would skip leading blanks and accept hexadecimal, "nan", "inf" and
        // exponents, so these are refused first.
        if (s.empty() || s.find_first_of(" \t\n") != std::string::npos ||
            s.find_first_of("xXnNiIeE") != std::string::npos)
            return false;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(s.c_str(), &end);
        // *end catches trailing text, such as the second comma in "1,2,3"; errno catches a number
        // out of the range of a double. Both bounds are allowed values.
        if (*end != '\0' || errno != 0 || !std::isfinite(v) || v < least || v > most) return false;
        out = v;
        return true;
    };
    // Both numbers go to locals first, so a bad longitude leaves the caller's latitude as it was.
    double lat = 0, lon = 0;
    if (!number(text.substr(0, comma), -90, 90, lat) ||
        !number(text.substr(comma + 1), -180, 180, lon))
        return false;
    latitude = lat;
    longitude = lon;
    return true;
}

std::string aprsPosition(double latitude, double longitude) {
    return coordinate(latitude, 2, 'N', 'S') + "/" + coordinate(longitude, 3, 'E', 'W');
}

std::string aprsWeather(const UploadSample& s) {
    const Readings& r = s.readings;
    // Direction from 001 to 360: north is 360.
    double direction = r.wind_direction_deg;
    if (std::isfinite(direction)) {
        // 359.7 rounds to 360, becomes 0 and then 360; -10 becomes 350. A missing direction skips
        // this and ends as dots in field().
        direction = static_cast<double>(std::lround(direction) % 360);
        if (direction <= 0) direction += 360;
    }
    // 99.6 rounds to 100 and is sent as 00. 0.4 rounds to 0, which would be read as 100%, so it is
    // made NaN and sent as dots.
    double humidity = r.humidity_pct;
    if (std::isfinite(humidity) && std::lround(humidity) == 100)
        humidity = 0;  // h00 is 100%
    else if (std::isfinite(humidity) && std::lround(humidity) < 1)
        humidity = std::nan("");
    // The pressure goes in tenths of a millibar: 998.7 gives "09987".
    return "_" + field(direction, 3, 1, 360) + "/" + field(r.wind_mph, 3, 0, 999) + "g" +
           field(s.gustMph, 3, 0, 999) + "t" + field(r.temperature_f, 3, -99, 999) + "h" +
           field(humidity, 2, 0, 99) + "b" + field(r.pressure_mb * 10, 5, 0, 99999);
}

std::string cwopPacket(const CwopOptions& o, const UploadSample& s) {
    const std::time_t t = static_cast<std::time_t>(s.utc);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char stamp[16];
    // Day of the month, hour and minute in UTC, which the z stands for: 14:05 on the 9th is
    // "091405z".
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02dz", tm.tm_mday, tm.tm_hour, tm.tm_min);
    return o.callsign + ">APRS,TCPIP*:@" + stamp + aprsPosition(o.latitude, o.longitude) +
           aprsWeather(s);
}

std::string aprsLogin(const std::string& callsign) {
    return "user " + callsign + " pass -1 vers Nimbrel " NIMBREL_VERSION "\r\n";
}

// A host with a colon is an IPv6 address and gets brackets, so that the port stands apart:
// "[::1]:14580". The options are copied, so later changes to the caller's do not reach the
// uploader.
CwopUploader::CwopUploader(const CwopOptions& options, const Clock& clock, std::FILE* err,
                           StationMetrics& metrics)
    : Uploader(
          {"cwop",
           (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) +
               ":" + std::to_string(options.port),
           options.interval, CwopLeastInterval},
          clock, err, metrics),
      options_(options) {}

// Stopped here because options_ and this class's send() are gone by the time the base destructor
// runs.
CwopUploader::~CwopUploader() {
    stop();
}

// Each report has a connection of its own: greeting, login, answer, packet, close. Any early
// return leaves the closing to the Link's destructor. Rejected is kept for a refused login;
// trouble with the connection is Failed.
UploadResult CwopUploader::send(const UploadSample& sample) {
    Link link(wakeFd());
    std::string why = link.connect(options_.host, options_.port);
    if (!why.empty()) return {UploadOutcome::Failed, why};
    std::string line;
    if (!link.readLine(line, why)) return {UploadOutcome::Failed, why + " (no greeting)"};
    if (!link.write(aprsLogin(options_.callsign), why)) return {UploadOutcome::Failed, why};
    // The answer to the login: "# logresp CALL unverified, server NAME". Other comments may
    // come before it.
    for (int lines = 0;; ++lines) {
        // Each line has its own deadline, so this count also bounds the time a talkative server
        // can take: 21 lines without an answer end the try.
        if (lines > 20) return {UploadOutcome::Failed, "the server did not answer the login"};
        if (!link.readLine(line, why)) return {UploadOutcome::Failed, why + " (after the login)"};
        const std::string l = lower(line);
        if (l.rfind("# logresp", 0) == 0) {
            // "unverified" contains "verified", so both answers pass; a login with pass -1 is
            // answered with the former.
            if (l.find("verified") != std::string::npos) break;
            return {UploadOutcome::Rejected,
                    "the login of " + options_.callsign + " (\"" + printable(line) + "\")"};
        }
        // A refusal may also come as a plain comment line, without the logresp form.
        if (l.rfind("#", 0) == 0 &&
            (l.find("not allowed") != std::string::npos || l.find("invalid") != std::string::npos))
            return {UploadOutcome::Rejected,
                    "the login of " + options_.callsign + " (\"" + printable(line) + "\")"};
    }
    if (!link.write(cwopPacket(options_, sample) + "\r\n", why))
        return {UploadOutcome::Failed, why};
    // Nothing the server sends after the report is examined: once write() has handed over the
    // packet, the result is Sent, however the drain ends.
    link.close();
    return {UploadOutcome::Sent, {}};
}

namespace {

// The option handlers fill options_ first; start() then copies them into a new uploader, so an
// option taken later has no effect on one that runs.
class CwopService : public StationService, public ServiceHealth {
  public:
    Kind healthKind() const override { return Kind::Upload; }
    bool failing() const override { return uploader_ && uploader_->failing(); }

    OptionTable& options() override { return table_; }

    // The callsign doubles as the switch: only --cwop sets it, and never to an empty text.
    bool enabled() const override { return !options_.callsign.empty(); }

    PollListener* start(const StationContext& context, std::string& error) override {
        uploader_ =
            std::make_unique<CwopUploader>(options_, context.clock, context.err, context.metrics);
        if (!uploader_->start(error)) {
            // Dropped after a failed start, so that failing() and stop() find no uploader.
            uploader_.reset();
            return nullptr;
        }
        // The service keeps ownership; the caller gets a plain pointer.
        return uploader_.get();
    }

    void stop() override {
        // Stopped but not destroyed, so the pointer that start() handed out stays valid.
        if (uploader_) uploader_->stop();
    }

  private:
    CwopOptions options_;
    std::unique_ptr<CwopUploader> uploader_;

    // The handlers hold `this`, so the table is only good for the object it was built in.
    OptionTable table_{
        "cwop",
        "CWOP options (the Citizen Weather Observer Program, over APRS-IS):\n",
        25,
        "The first report goes with the first poll: the position, wind direction, speed and the\n"
        "gust of the last 5 minutes (mph), temperature (F), humidity and pressure (tenths of a\n"
        "millibar) in the APRS weather format. A failure is tried again after 1 second, doubling\n"
        "up to the interval; the recording goes on.\n",
        {
            {.flag = "--cwop",
             .value = "CALLSIGN",
             .key = "callsign",
             .help = "report as CALLSIGN (CW0001, or a radio amateur's call); the login\n"
                     "is pass -1, which CWOP stations use",
             .example = "CW0001",
             .take =
                 [this](const OptionValue& v) {
                     const std::string call = aprsCallsign(v.text);
                     if (call.empty())
                         throw UsageError(v.shown +
                                          " needs a callsign such as CW0001 or N0CALL-13, not \"" +
                                          v.text + "\"");
                     options_.callsign = call;
                     return true;
                 }},
            {.flag = "--cwop-position",
             .value = "LAT,LON",
             .key = "position",
             .help = "the station's place in decimal degrees (north and east\n"
                     "positive: 42.3408,-71.4765)",
             .needs = "--cwop CALLSIGN",
             .wanted = "--cwop needs --cwop-position LAT,LON (the station's place)",
             .example = "42.3408,-71.4765",
             .take =
                 [this](const OptionValue& v) {
                     // A refused text leaves both coordinates unchanged, as parseAprsPosition
                     // writes them only when both are good.
                     if (!parseAprsPosition(v.text, options_.latitude, options_.longitude))
                         throw UsageError(v.shown +
                                          " needs LAT,LON in decimal degrees (-90 to 90, -180 "
                                          "to 180), not \"" +
                                          v.text + "\"");
                     options_.positionGiven = true;
                     return true;
                 }},
            {.flag = "--cwop-server",
             .value = "HOST[:PORT]",
             .key = "server",
             .fallback = "cwop.aprs.net:14580",
             .help = "the APRS-IS server (default cwop.aprs.net:14580)",
             .needs = "--cwop CALLSIGN",
             .example = "aprs.example.org:14580",
             .take =
                 [this](const OptionValue& v) {
                     hostPortOption(v.shown, v.text, options_.host, options_.port);
                     return true;
                 }},
            {.flag = "--cwop-interval",
             .value = "S",
             .key = "interval",
             .number = OptionNumber::Seconds,
             .least = CwopLeastInterval,
             .fallback = "300",
             .help = "one report every S seconds, at least 300 (default 300)",
             .needs = "--cwop CALLSIGN",
             .example = "600",
             .take =
                 [this](const OptionValue& v) {
                     options_.interval = v.number;
                     return true;
                 }},
        }};
};

}  // namespace

std::unique_ptr<StationService> makeCwopService() {
    return std::make_unique<CwopService>();
}

}  // namespace nimbrel
