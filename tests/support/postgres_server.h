#pragma once
// Debian's PostgreSQL 15 as a temporary cluster for the tests: made with initdb in a folder of
// its own under /tmp, listening on a free port of 127.0.0.1 only (no Unix socket elsewhere),
// every local connection trusted, removed again at the end. Run as root, the server runs as
// the `postgres` user, as PostgreSQL insists. Each test gets a database of its own.
#include "support/child_process.h"
#include "support/mqtt_broker.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

inline constexpr const char* PostgresBin = "/usr/lib/postgresql/15/bin";

class PostgresServer {
  public:
    PostgresServer() {
        std::string templ = (std::filesystem::temp_directory_path() / "nimbrel-pg-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return;
        folder_ = templ;
        if (::getuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) return;
            if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
            asUser_ = {"/usr/sbin/runuser", "-u", "postgres", "--"};
        }
        port_ = freeLocalPort();
        ok_ = run({std::string(PostgresBin) + "/initdb", "-D", data(), "-A", "trust", "-U",
                   "postgres", "--no-sync", "-E", "UTF8", "--locale", "C"}) == 0 &&
              start();
    }
    ~PostgresServer() {
        if (ok_) stop();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool available() const { return ok_; }
    int port() const { return port_; }
    // The connection string of database `name` (made by createDatabase).
    std::string url(const std::string& name = "postgres") const {
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    // A new empty database; its connection string.
    std::string createDatabase(const std::string& name) {
        execute("postgres", "CREATE DATABASE " + name);
        return url(name);
    }
    // Runs statements in database `name`; false when they failed.
    bool execute(const std::string& name, const std::string& sql) const {
        PGconn* c = PQconnectdb(url(name).c_str());
        bool done = PQstatus(c) == CONNECTION_OK;
        if (done) {
            PGresult* r = PQexec(c, sql.c_str());
            done = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        PQfinish(c);
        return done;
    }
    // The first column of the first row of a query, as text ("" when none or a failure).
    std::string queryText(const std::string& name, const std::string& sql) const {
        PGconn* c = PQconnectdb(url(name).c_str());
        std::string text;
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c, sql.c_str());
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
                text = PQgetvalue(r, 0, 0);
            PQclear(r);
        }
        PQfinish(c);
        return text;
    }
    bool start() {
        return run({std::string(PostgresBin) + "/pg_ctl", "-D", data(), "-l", folder_ + "/log",
                    "-w", "-t", "120", "-o",
                    "-p " + std::to_string(port_) + " -k " + folder_ +
                        " -c listen_addresses=127.0.0.1 -F -c max_connections=300",
                    "start"}) == 0;
    }
    bool stop() {
        return run({std::string(PostgresBin) + "/pg_ctl", "-D", data(), "-m", "fast", "-w",
                    "stop"}) == 0;
    }

  private:
    std::string data() const { return folder_ + "/data"; }
    // Runs a program with its output in the folder's "tools.log" and no descriptor of this
    // one left open (the server pg_ctl starts would keep a pipe open for its whole life).
    int run(std::vector<std::string> args) const {
        std::vector<std::string> all = asUser_;
        all.insert(all.end(), args.begin(), args.end());
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (folder_ + "/tools.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0666);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder_;
    std::vector<std::string> asUser_;
    int port_ = 0;
    bool ok_ = false;
};

}  // namespace nimbrel::test
