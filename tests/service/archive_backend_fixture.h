#pragma once
// The archive's tests that hold for either backend run against both: an SQLite file in a
// scratch folder, and a database of its own on a temporary PostgreSQL cluster that the test
// program starts once (and removes at its end).
#include "logdata/logdata_fixtures.h"
#include "service/archive.h"
#include "support/postgres_server.h"
#include "support/zone_scope.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace nimbrel::test {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// The test program's cluster, started at the first test that asks for it.
inline PostgresServer& postgresServer() {
    static PostgresServer server;
    return server;
}

inline bool postgresInstalled() {
    return ::access((std::string(PostgresBin) + "/initdb").c_str(), X_OK) == 0;
}

class ArchiveBackendTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            path = (folder.path() / "NimbrelArchive.sqlite").string();
            return;
        }
        if (!postgresInstalled()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
        ASSERT_TRUE(postgresServer().available())
            << "the temporary PostgreSQL cluster did not start";
        static std::atomic<int> made{0};
        database = "t" + std::to_string(::getpid()) + "_" + std::to_string(made++);
        path = postgresServer().createDatabase(database);
        station.node = "north";
    }
    // Runs SQL on the archive's database behind the Archive's back.
    void tamper(const std::string& sql) {
        if (GetParam() == Backend::Postgres) {
            ASSERT_TRUE(postgresServer().execute(database, sql)) << sql;
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    std::unique_ptr<Archive> open(Archive::Mode mode) {
        return std::make_unique<Archive>(path, mode, 2000, station);
    }

    ScratchFolder folder;
    ZoneScope zone{"Europe/Berlin"};
    std::string path, database;
    ArchiveStation station;
};

}  // namespace nimbrel::test
