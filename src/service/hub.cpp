// The hub: its MQTT client, what each station said and the archive's writer (its spool:
// hub_spool.cpp).
#include "service/hub.h"

#include "service/mqtt_record.h"
#include "service/node_name.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nimbrel {

namespace {

// Seconds on a clock that is never set back or forward, for ages and gaps such as the time since a
// station's last state. The value has no calendar meaning and cannot be compared with a record's
// time.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds since 1970 on the clock that can be adjusted. It is compared with the records' own times
// and stamps the alarms' changes.
double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// An empty function selects the real clock, so a caller can pass its own for either one. Nothing
// is opened or started here; that waits for start().
Hub::Hub(HubOptions options, std::FILE* err, std::function<double()> now,
         std::function<double()> wallNow)
    : options_(std::move(options)), err_(err), now_(now ? now : steadySeconds),
      wallNow_(wallNow ? wallNow : unixSeconds) {}

// Joins the threads before the members they use are destroyed. A stop() called earlier does no
// harm: the client is null by then and the writer is no longer joinable.
Hub::~Hub() {
    stop();
}

// Takes no lock, so it can be called with or without mutex_ held. A null stream silences the hub,
// and the flush makes each line visible at once.
void Hub::say(const std::string& line) {
    if (!err_) return;
    std::fprintf(err_, "hub: %s\n", line.c_str());
    std::fflush(err_);
}

// Counts a refusal under mutex_, which it takes itself, so callers must not hold it. An empty node
// counts by reason alone: a name that failed the checks must not create an entry in stations_.
void Hub::refuse(const std::string& node, const std::string& reason, const std::string& text) {
    bool speak = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++refusedBy_[reason];
        if (!node.empty()) ++stations_[node].refused;
        const double t = now_();
        // lastSaid_ is the start of the current window, not the time of the last line. With
        // refusals each second from t = 0, the first ten are printed, the rest are silent until t
        // = 60, and that one opens a new window. The initial -1e9 makes the first refusal open
        // one.
        if (t - lastSaid_ >= 60) {
            lastSaid_ = t;
            saidThisMinute_ = 0;
        }
        // The counter is read before it grows, so the values 0 to 9 speak. The line itself is
        // printed after the lock is released, so a slow stream does not hold up the other threads.
        speak = saidThisMinute_++ < 10;
    }
    // One line a refusal, ten a minute at most: a flood of bad records is counted in /metrics.
    if (speak) say("refused " + text);
}

// Checks the folder before anything runs, then starts the writer and at last the client. When the
// client cannot be made the writer is already running, and stop() or the destructor still has to
// end it.
bool Hub::start(std::string& error) {
    if (::access(options_.spoolFolder.c_str(), W_OK) != 0) {
        error = "hub: the spool folder " + options_.spoolFolder + " cannot be written";
        return false;
    }
    // Read while neither the writer nor the MQTT thread exists, so nothing else touches the queue
    // or the list of spool files meanwhile.
    readSpool();
    writer_ = std::thread([this] { writer(); });
    mosquitto_lib_init();
    client_ = mosquitto_new(options_.clientId.c_str(), false, this);
    if (!client_) {
        error = "hub: the MQTT client cannot be made";
        return false;
    }
    if (!options_.user.empty())
        mosquitto_username_pw_set(client_, options_.user.c_str(),
                                  options_.password.empty() ? nullptr : options_.password.c_str());
    // The callbacks are set before the loop starts, since the library's thread may call them from
    // then on. They are static functions; the `this` given to mosquitto_new comes back as `self`.
    mosquitto_connect_callback_set(client_, onConnect);
    mosquitto_disconnect_callback_set(client_, onDisconnect);
    mosquitto_message_callback_set(client_, onMessage);
    mosquitto_reconnect_delay_set(client_, 1, 30, true);
    mosquitto_max_inflight_messages_set(client_, 100);
    // The connection is made by the loop's thread, so a broker that is down now does not make
    // start() fail; it is tried again with the delays set above. The 30 is the keepalive in
    // seconds.
    mosquitto_connect_async(client_, options_.host.c_str(), options_.port, 30);
    looping_ = mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    return true;
}

// Runs on the MQTT thread after each connection attempt the broker answers, reconnections
// included. Subscribing again each time covers a broker that no longer holds the session.
void Hub::onConnect(mosquitto* m, void* self, int rc) {
    auto* hub = static_cast<Hub*>(self);
    if (rc != 0) {
        hub->say("the broker at " + hub->options_.host + ":" + std::to_string(hub->options_.port) +
                 " refused the connection (" + mosquitto_connack_string(rc) + ")");
        return;
    }
    // Quality of service 1 delivers at least once, so a record may come twice; the writer counts
    // the second as a duplicate. A state goes with 0, as the next one replaces it.
    mosquitto_subscribe(m, nullptr, "nimbrel/+/record", 1);
    mosquitto_subscribe(m, nullptr, "nimbrel/+/status", 1);
    mosquitto_subscribe(m, nullptr, "nimbrel/+/state", 0);
    mosquitto_subscribe(m, nullptr, "nimbrel/+/alarm/+", 1);
    if (!hub->mqttUp_.exchange(true))
        hub->say("connected to the broker at " + hub->options_.host + ":" +
                 std::to_string(hub->options_.port));
}

// rc is 0 when the hub itself asked to disconnect, which is not reported. The exchange makes one
// loss give one line, and none when the connection never stood.
void Hub::onDisconnect(mosquitto*, void* self, int rc) {
    auto* hub = static_cast<Hub*>(self);
    if (hub->mqttUp_.exchange(false) && rc != 0)
        hub->say("lost the broker; reconnecting (1 second, doubling up to 30)");
}

// The payload is not terminated by a zero byte, so its length travels with it. The view points
// into the library's message, which is valid only during this call; take() copies what it keeps.
void Hub::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    static_cast<Hub*>(self)->take(
        m->topic, std::string_view(static_cast<const char*>(m->payload),
                                   static_cast<size_t>(std::max(0, m->payloadlen))));
}

// Checks run from cheap to costly: the topic's shape, the node's name, the known stations, then
// the payload. Topics of another shape are dropped silently, while bad nodes, records and states
// are counted through refuse(). The lock is taken per branch, after the last refuse(), because
// that locks too.
void Hub::take(const std::string& topic, std::string_view payload) {
    // nimbrel/NODE/KIND, or nimbrel/NODE/alarm/NAME: the node (and an alarm's name) is checked
    // before it is kept anywhere.
    const size_t first = topic.find('/'), second = topic.find('/', first + 1);
    // Without any slash `first` is npos and `first + 1` wraps to 0, so the second search finds
    // nothing either and the topic is dropped here.
    if (topic.compare(0, first, "nimbrel") != 0 || second == std::string::npos) return;
    const size_t third = topic.find('/', second + 1);
    const std::string node = topic.substr(first + 1, second - first - 1);
    const std::string kind = topic.substr(
        second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    std::string alarm;
    if (third != std::string::npos) {
        if (kind != "alarm") return;
        alarm = topic.substr(third + 1);
        if (!isNodeName(alarm)) return;  // letters, digits, '-' and '_', as a rule's name
    } else if (kind != "record" && kind != "state" && kind != "status") {
        return;
    }
    if (!isNodeName(node)) {
        refuse("", "bad_node",
               "a message of a station with no proper name (the topic's node is "
               "1 to 64 letters, digits, '_' and '-')");
        return;
    }
    if (!options_.stations.empty() && !options_.stations.count(node)) {
        refuse("", "unknown_node",
               (kind == "alarm" ? "an " : "a ") + kind + " of the unknown station " + node +
                   " (not among --stations)");
        return;
    }
    if (kind == "record") {
        std::string error;
        auto row = parseRecordJson(payload, error);
        if (!row) {
            refuse(node, "bad_value", "a record of " + node + ": " + error);
            return;
        }
        // With 300 seconds allowed and the hub's clock at 1000, a record timed 1300 is taken and
        // one timed 1301 is refused.
        if (static_cast<double>(row->time) > wallNow_() + options_.futureSeconds) {
            refuse(node, "future",
                   "a record of " + node + " at " + std::to_string(row->time) + ", more than " +
                       std::to_string(static_cast<long>(options_.futureSeconds)) +
                       " s after the hub's clock");
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Spooling and queueing happen under one lock, and the writer closes the spool file and
        // empties the queue under the same lock. So the files it takes along hold the records of
        // its batch and none still queued; split the two steps and a file could be deleted before
        // its record is stored.
        spool(node, recordJson(*row));
        HubStation& s = stations_[node];
        s.node = node;
        ++s.received;
        // A record delivered late is still stored, but it does not move the station's last time
        // back. The interval changes together with the time, so both describe the same record.
        if (row->time > s.lastRecordTime) {
            s.lastRecordTime = row->time;
            s.recordInterval = row->interval_s;
        }
        queue_.push_back({node, std::move(*row)});
        // Wakes the writer early only for a full batch; smaller amounts are found when its timed
        // wait ends.
        if (queue_.size() >= options_.batchRows) wake_.notify_one();
        return;
    }
    if (kind == "alarm") {
        if (payload != "ON" && payload != "OFF") return;
        std::lock_guard<std::mutex> lock(mutex_);
        HubStation& s = stations_[node];
        s.node = node;
        const bool on = payload == "ON";
        auto known = s.alarms.find(alarm);
        // The time moves only when the alarm is new or its value differs, so a repeated ON keeps
        // the moment it was first heard. It must be compared before the line below overwrites the
        // old value.
        if (known == s.alarms.end() || known->second != on) s.alarmSince[alarm] = wallNow_();
        s.alarms[alarm] = on;
        return;
    }
    if (kind == "status") {
        std::lock_guard<std::mutex> lock(mutex_);
        HubStation& s = stations_[node];
        s.node = node;
        // Other words leave the last known availability as it was.
        if (payload == "online" || payload == "offline") s.availability = std::string(payload);
        return;
    }
    std::map<std::string, std::optional<std::string>> fields;
    std::map<std::string, bool> isText;
    // The size is tested first, so a payload over 4096 bytes is never parsed. The parsed fields
    // are not used: the text is kept whole once it proves to be a flat object.
    if (payload.size() > 4096 || !parseFlatJson(payload, fields, isText)) {
        refuse(node, "bad_state", "a state of " + node + ": not a flat JSON object");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    HubStation& s = stations_[node];
    s.node = node;
    const double t = now_();
    // The first state gives no gap, so stateGap stays 0 and offline() falls back to the record
    // interval. The old stateAt is needed here, before it is replaced.
    if (s.stateAt) s.stateGap = t - *s.stateAt;
    s.stateAt = t;
    s.state = std::string(payload);
}

// Works on the station passed in and takes no lock, which lets metricsText() call it while holding
// mutex_. A station that never sent a state counts as offline even if it said "online".
bool Hub::offline(const HubStation& s) const {
    if (s.availability == "offline") return true;
    if (!s.stateAt) return true;
    // Two of its intervals without a state: the gap between its last two states, else its
    // record interval, else a minute.
    const double interval = s.stateGap > 0         ? s.stateGap
                            : s.recordInterval > 0 ? static_cast<double>(s.recordInterval)
                                                   : 60;
    // States at 100 and 160 give an interval of 60, so the station counts as offline once the
    // clock passes 280.
    return now_() - *s.stateAt > 2 * interval;
}

// Returns copies, so the caller can read them without the lock while messages keep changing the
// originals.
std::vector<HubStation> Hub::stations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HubStation> out;
    for (const auto& [node, s] : stations_)
        out.push_back(s);
    return out;
}

std::optional<HubStation> Hub::station(const std::string& node) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = stations_.find(node);
    if (it == stations_.end()) return std::nullopt;
    return it->second;
}

long Hub::rowsStored() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rowsStored_;
}

size_t Hub::rowsWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

// Writes the batch in transactions of at most batchRows and erases each part after its commit. On
// false the batch holds just what is not committed, so the caller can pass it again. With
// batchRows 5000, a batch of 12000 goes as 5000, 5000 and 2000; if the last fails, 2000 remain.
bool Hub::writeBatch(std::vector<Pending>& batch) {
    // The writer thread's own connection, kept from batch to batch.
    static thread_local std::unique_ptr<Archive> archive;
    try {
        // Opened at the first batch and again after a failure has reset it. The first record's
        // node only serves to open it; useStation() below selects the station of each group.
        if (!archive)
            archive =
                std::make_unique<Archive>(options_.archive, Archive::Mode::Write, 5000,
                                          ArchiveStation{batch.front().node, options_.passfile});
        if (!archiveUp_.exchange(true)) {
            say("writing into the archive " + options_.archive);
            lastArchiveError_.clear();
        }
        while (!batch.empty()) {
            const size_t n = std::min(batch.size(), options_.batchRows);
            // A copy: the batch keeps its records until the transaction is committed.
            std::vector<Pending> chunk(batch.begin(),
                                       batch.begin() + static_cast<std::ptrdiff_t>(n));
            // Brings each station's records together in time order, as the loop below needs. Being
            // stable, it keeps records of equal time in order of arrival, so the first to arrive
            // is the one written.
            std::stable_sort(chunk.begin(), chunk.end(), [](const Pending& a, const Pending& b) {
                return a.node != b.node ? a.node < b.node : a.row.time < b.row.time;
            });
            std::map<std::string, std::pair<long, long>> counts;  // node: added, duplicates
            archive->begin();
            for (size_t i = 0; i < chunk.size();) {
                size_t j = i;
                std::vector<ArchiveRow> rows;
                while (j < chunk.size() && chunk[j].node == chunk[i].node) {
                    // Equal times are neighbours after the sort, so comparing with the last row is
                    // enough. Three records at 60, 60 and 120 give two rows; if the archive adds
                    // one of them, the counts are 1 added and 2 duplicates.
                    if (rows.empty() || rows.back().time != chunk[j].row.time)
                        rows.push_back(chunk[j].row);
                    ++j;
                }
                archive->useStation(chunk[i].node);
                const size_t added = archive->addAll(rows);
                counts[chunk[i].node] = {static_cast<long>(added),
                                         static_cast<long>(j - i - added)};
                i = j;
            }
            archive->commit();
            batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
            // Locked for the counters alone: no lock is held during the database work, so the MQTT
            // thread can go on queueing. Counting after the commit keeps rows of a failed
            // transaction out of the totals.
            std::lock_guard<std::mutex> lock(mutex_);
            ++batches_;
            for (const auto& [node, c] : counts) {
                stations_[node].stored += c.first;
                stations_[node].duplicates += c.second;
                rowsStored_ += c.first;
            }
        }
        return true;
    } catch (const ArchiveError& e) {
        // Drops the connection, so the next attempt opens a new one.
        archive.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++writeFailures_;
        }
        // Once when it goes, and again when what is wrong changes.
        const bool wasUp = archiveUp_.exchange(false);
        if (wasUp || e.what() != lastArchiveError_)
            say(std::string(e.what()) + "; the records wait and are written when it answers");
        lastArchiveError_ = e.what();
        return false;
    }
}

// Takes the whole queue with its spool files, writes it, and deletes the files once all of it is
// committed. After a failure it keeps the same batch and files and tries again with a growing
// pause, while new records collect in queue_.
void Hub::writer() {
    double pause = options_.firstPauseSeconds;
    std::vector<Pending> batch;
    std::vector<std::string> files;
    double giveUpAt = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A batch left from a failed attempt skips the waiting and taking. Taking more would
            // replace the list of files that belongs to it.
            if (batch.empty()) {
                wake_.wait_for(lock, std::chrono::duration<double>(options_.batchSeconds),
                               [&] { return stopping_ || queue_.size() >= options_.batchRows; });
                if (queue_.empty()) {
                    // Stopping ends the loop only with an empty queue, so what came before the
                    // stop gets its attempt.
                    if (stopping_) break;
                    continue;
                }
                batch.assign(std::make_move_iterator(queue_.begin()),
                             std::make_move_iterator(queue_.end()));
                queue_.clear();
                // The spool files of these records: every one closed so far.
                if (spoolFd_ >= 0) {
                    ::close(spoolFd_);
                    spoolFd_ = -1;
                    spoolFiles_.push_back(spoolPath_);
                }
                files = std::move(spoolFiles_);
                spoolFiles_.clear();
            }
            // Set once, at the first pass that sees the stop, with 0 meaning not set. It is
            // checked only after a failed write, so it does not interrupt a write under way.
            if (stopping_ && giveUpAt == 0) giveUpAt = now_() + 5;
        }
        if (writeBatch(batch)) {
            pause = options_.firstPauseSeconds;
            // Reached only when every part is committed. After a partial failure the files stay,
            // and a restart would offer the stored rows again, to be skipped as duplicates.
            for (const std::string& f : files)
                ::unlink(f.c_str());
            files.clear();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_ && now_() >= giveUpAt) {
            // The spool keeps them for the next start.
            say(std::to_string(batch.size() + queue_.size()) +
                " records are left unwritten in the spool, for the next start");
            break;
        }
        // Waiting releases the lock, and a stop ends the pause early. With the defaults the pauses
        // are 1, 2, 4, 8, 16 and then 30 seconds; a success sets the pause back to the first.
        wake_.wait_for(lock, std::chrono::duration<double>(pause), [&] { return stopping_; });
        pause = std::min(pause * 2, options_.longestPauseSeconds);
    }
}

// Ends the MQTT thread first, so no record arrives after the writer is told to finish, then waits
// for the writer. Must not be called with mutex_ held, nor from either of those threads.
void Hub::stop() {
    if (client_) {
        mosquitto_disconnect(client_);
        // Connected, the thread ends with the disconnection and is waited for: cancelled, it
        // could stop inside the library's locks, or inside a record's handling under ours.
        // Not connected, it may be waiting to reconnect.
        if (looping_) mosquitto_loop_stop(client_, !mqttUp_.load());
        mosquitto_destroy(client_);
        client_ = nullptr;
        mosquitto_lib_cleanup();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
        // What came after the last batch was taken stays in its spool file.
        if (spoolFd_ >= 0) {
            ::close(spoolFd_);
            spoolFd_ = -1;
            spoolFiles_.push_back(spoolPath_);
        }
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

// Holds the lock for the whole text, so the counts in one answer belong to the same moment. The
// helpers below therefore read the members directly: rowsWaiting() or stations() would lock again.
std::string Hub::metricsText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string m;
    auto line = [&](const std::string& name, const std::string& labels, double v) {
        char buf[64];
        // Fifteen significant digits print counters as whole numbers without an exponent up to
        // that length: 1234567 stays 1234567.
        std::snprintf(buf, sizeof buf, "%.15g", v);
        m += name + (labels.empty() ? "" : "{" + labels + "}") + " " + buf + "\n";
    };
    // A family with a line per station; a station without a value (nullopt) has no line.
    auto perStation = [&](const std::string& name, const char* help, const char* type,
                          const std::function<std::optional<double>(const HubStation&)>& value) {
        m += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
        for (const auto& [node, s] : stations_)
            if (const auto v = value(s)) line(name, "station=\"" + node + "\"", *v);
    };
    auto count = [](long HubStation::*field, bool zeroShown) {
        return [field, zeroShown](const HubStation& s) -> std::optional<double> {
            // With zeroShown false a station at 0 gets no line, so the refusals list just the
            // stations that had some.
            if (!zeroShown && !(s.*field)) return std::nullopt;
            return static_cast<double>(s.*field);
        };
    };
    perStation("nimbrel_hub_records_received_total", "Records taken from the broker.", "counter",
               count(&HubStation::received, true));
    perStation("nimbrel_hub_records_stored_total", "Records written into the archive.", "counter",
               count(&HubStation::stored, true));
    perStation("nimbrel_hub_records_duplicate_total", "Records the archive held already.",
               "counter", count(&HubStation::duplicates, true));
    perStation("nimbrel_hub_station_refused_total", "Messages of the station refused.", "counter",
               count(&HubStation::refused, false));
    m += "# HELP nimbrel_hub_messages_refused_total Messages refused, by reason.\n"
         "# TYPE nimbrel_hub_messages_refused_total counter\n";
    for (const auto& [reason, n] : refusedBy_)
        line("nimbrel_hub_messages_refused_total", "reason=\"" + reason + "\"",
             static_cast<double>(n));
    perStation("nimbrel_hub_station_online", "Whether the station counts as online.", "gauge",
               [&](const HubStation& s) -> std::optional<double> { return offline(s) ? 0 : 1; });
    perStation("nimbrel_hub_last_state_age_seconds", "Seconds since the station's last state.",
               "gauge", [&](const HubStation& s) -> std::optional<double> {
                   // No line at all for a station without a state, since any number would read as
                   // a real age.
                   if (!s.stateAt) return std::nullopt;
                   return now_() - *s.stateAt;
               });
    m += "# TYPE nimbrel_hub_records_waiting gauge\n";
    line("nimbrel_hub_records_waiting", "", static_cast<double>(queue_.size()));
    m += "# TYPE nimbrel_hub_batches_total counter\n";
    line("nimbrel_hub_batches_total", "", static_cast<double>(batches_));
    m += "# TYPE nimbrel_hub_archive_failures_total counter\n";
    line("nimbrel_hub_archive_failures_total", "", static_cast<double>(writeFailures_));
    m += "# TYPE nimbrel_hub_archive_up gauge\n";
    line("nimbrel_hub_archive_up", "", archiveUp_ ? 1 : 0);
    m += "# TYPE nimbrel_hub_mqtt_up gauge\n";
    line("nimbrel_hub_mqtt_up", "", mqttUp_ ? 1 : 0);
    return m;
}

}  // namespace nimbrel
