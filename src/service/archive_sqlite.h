#pragma once
// A thin RAII layer over the sqlite3 C API: a connection, prepared statements and a
// transaction that rolls back unless committed. Failures throw SqliteError with SQLite's own
// result code (SQLITE_FULL, SQLITE_BUSY, SQLITE_NOTADB...), so the archive can name what went
// wrong in one line.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel::sqlite {

class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    // The primary result code (extended codes masked off).
    int code() const { return code_ & 0xff; }

  private:
    int code_;
};

class Database {
  public:
    // sqlite3_open_v2 with `flags`; throws SqliteError (the connection closed again).
    Database(const std::string& path, int flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs statements without results; throws SqliteError.
    void exec(const char* sql);
    // The first column of the first row of a query as a whole number (0 when no row).
    std::int64_t queryInt(const char* sql);
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }
    // Throws SqliteError for a result code that is not SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
    void check(int rc) const {
        if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) fail(rc);
    }

  private:
    [[noreturn]] void fail(int rc) const;
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1. A NaN double binds NULL. (In the header: an import binds
    // fifteen million of them.)
    Statement& bind(int i, double v) {
        db_.check(std::isnan(v) ? sqlite3_bind_null(stmt_, i) : sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        db_.check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bind(int i, std::string_view v);
    // A text that stays in place until the statement has run.
    Statement& bindStatic(int i, std::string_view v);
    Statement& bindNull(int i);
    // A blob of no bytes (one byte of the row's header, none of its body).
    Statement& bindEmptyBlob(int i) {
        db_.check(sqlite3_bind_zeroblob(stmt_, i, 0));
        return *this;
    }
    // The next row: true while there is one.
    bool step();
    // Ready to run again (the bindings stay).
    void reset();

    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int type(int column) const { return sqlite3_column_type(stmt_, column); }
    // The column's value, its type and number read with sqlite3_value_* (one look-up for both).
    sqlite3_value* value(int column) const { return sqlite3_column_value(stmt_, column); }
    // A column as a double; NULL gives NaN.
    double real(int column) const;
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view text(int column) const;

  private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE at construction; ROLLBACK at destruction unless commit() ran.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

}  // namespace nimbrel::sqlite
