#pragma once
// The hub of a network of stations: one MQTT client with a persistent session (a fixed client
// id, no clean start, so the broker keeps what arrives while the hub is away) subscribed to
// every station's records, states and availability; the records written into one archive of
// many stations (PostgreSQL) in batches, idempotently (a record stored already is no error);
// and what each station last said, for the hub's page.
//
// A record goes first into a spool file beside the hub, then into the batch; the batch's spool
// files go once the batch is committed. A hub that is killed finds its spool at the next start
// and writes it again (the rows stored already are skipped), so a record the broker handed over
// is never lost. A database or broker that goes away is tried again with a growing pause; the
// batch waits meanwhile.
#include "service/archive.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace nimbrel {

struct HubOptions {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string clientId = "nimbrel-hub";
    std::string user, password;      // the password from NIMBREL_MQTT_PASSWORD
    std::string archive;             // a PostgreSQL connection string
    std::string passfile;            // the database's password file, when not PGPASSFILE
    std::set<std::string> stations;  // the known nodes; empty: every well-formed name
    std::string spoolFolder = ".";
    size_t batchRows = 5000;     // the most rows one transaction writes
    double batchSeconds = 0.5;   // how long a record waits for its batch at most
    double futureSeconds = 300;  // a record later than now by more is refused
    double firstPauseSeconds = 1, longestPauseSeconds = 30;  // the database's back-off
};

// What the hub knows of one station.
struct HubStation {
    std::string node;
    std::string state;                         // the last state message (a JSON object), or empty
    std::optional<double> stateAt;             // when it came (the hub's steady clock, seconds)
    double stateGap = 0;                       // the time between its last two states
    std::string availability;                  // "online", "offline" or empty (never said)
    std::map<std::string, bool> alarms;        // its alarms by name: on or off, as it last said
    std::map<std::string, double> alarmSince;  // when the hub heard each take its state (Unix s)
    std::int64_t lastRecordTime = 0;           // the time of its last record
    std::int64_t recordInterval = 0;           // that record's interval
    long received = 0, stored = 0, duplicates = 0, refused = 0;
};

class Hub {
  public:
    // `now`: the hub's steady clock in seconds; `wallNow`: Unix seconds.
    Hub(HubOptions options, std::FILE* err, std::function<double()> now = {},
        std::function<double()> wallNow = {});
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Reads the spool, starts the writer and the MQTT client. False with `error` (one line)
    // when the options cannot work (the spool folder cannot be written, the client not made).
    bool start(std::string& error);
    // Writes what waits (a while at most) and ends.
    void stop();

    // One message as the broker hands it over (the MQTT thread calls it; the tests too).
    void take(const std::string& topic, std::string_view payload);

    // ---- What the page asks ----
    std::vector<HubStation> stations() const;
    // One station, when the hub knows it.
    std::optional<HubStation> station(const std::string& node) const;
    // Whether the station counts as offline now: it said so, or no state for two intervals.
    bool offline(const HubStation& s) const;
    double now() const { return now_(); }
    // The wall clock, Unix seconds.
    double wallNow() const { return wallNow_(); }
    // The Prometheus text of /metrics.
    std::string metricsText() const;
    // Rows stored so far (all stations), and records waiting to be stored.
    long rowsStored() const;
    size_t rowsWaiting() const;
    bool mqttConnected() const { return mqttUp_; }
    bool archiveUp() const { return archiveUp_; }
    const HubOptions& options() const { return options_; }

  private:
    struct Pending {
        std::string node;
        ArchiveRow row;
    };
    void refuse(const std::string& node, const std::string& reason, const std::string& text);
    void spool(const std::string& node, std::string_view payload);
    void readSpool();
    void writer();
    bool writeBatch(std::vector<Pending>& batch);
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    void say(const std::string& line);

    HubOptions options_;
    std::FILE* err_;
    std::function<double()> now_, wallNow_;

    mutable std::mutex mutex_;  // everything below that two threads touch
    std::map<std::string, HubStation> stations_;
    std::map<std::string, long> refusedBy_;  // reason: count
    std::deque<Pending> queue_;
    std::vector<std::string> spoolFiles_;  // closed, not committed yet
    int spoolFd_ = -1;
    std::string spoolPath_;
    long spoolSeq_ = 0;
    bool spoolBroken_ = false;
    long rowsStored_ = 0, batches_ = 0, writeFailures_ = 0;
    double lastSaid_ = -1e9;
    int saidThisMinute_ = 0;
    std::condition_variable wake_;
    bool stopping_ = false;

    std::atomic<bool> mqttUp_{false}, archiveUp_{false};
    std::string lastArchiveError_;  // the writer's own
    mosquitto* client_ = nullptr;
    bool looping_ = false;
    std::thread writer_;
};

}  // namespace nimbrel
