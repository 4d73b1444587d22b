#pragma once
// A thin RAII layer over libpq: a connection and the results of statements run with their
// parameters as text. Failures throw PgError with the server's SQLSTATE (empty when the
// connection itself failed), so the archive can name what went wrong in one line.
#include "service/archive.h"

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::pg {

// The archive table's columns after `station`, in their order.
inline constexpr const char* RowColumns = ArchiveRowColumnNames;

// A stored reading's type in the table, and the cast of a parameter to it: a flag is a whole
// number.
inline const char* typeOf(const ArchiveColumn& c) {
    return Channels[c.channel].kind == ChannelKind::Flag ? "integer" : "double precision";
}
inline const char* castOf(const ArchiveColumn& c) {
    return Channels[c.channel].kind == ChannelKind::Flag ? "integer" : "float8";
}

// "($1,$2,...)" groups of `width` parameters, `groups` of them.
std::string valueGroups(size_t groups, size_t width);

class PgError : public std::runtime_error {
  public:
    PgError(std::string state, const std::string& text, bool connectionLost)
        : std::runtime_error(text), state_(std::move(state)), lost_(connectionLost) {}
    const std::string& state() const { return state_; }
    // The connection is gone (the server stopped, the network): a new one may work.
    bool connectionLost() const { return lost_; }

  private:
    std::string state_;
    bool lost_;
};

// A statement's parameters as text; none stands for NULL.
class Params {
  public:
    Params& add(std::int64_t v);
    // A NaN is NULL; a number as the shortest text that reads back as the same double.
    Params& add(double v);
    Params& add(std::string_view v);
    Params& null();
    int count() const { return static_cast<int>(texts_.size()); }
    // The pointers libpq takes (valid until the next add).
    const char* const* values();
    void clear();

  private:
    std::vector<std::optional<std::string>> texts_;
    std::vector<const char*> pointers_;
};

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int column) const { return PQgetisnull(r_, row, column) == 1; }
    std::string_view text(int row, int column) const {
        return {PQgetvalue(r_, row, column), static_cast<size_t>(PQgetlength(r_, row, column))};
    }
    std::int64_t integer(int row, int column) const;
    // NULL gives NaN.
    double real(int row, int column) const;

  private:
    PGresult* r_;
};

class Connection {
  public:
    // Connects with `conninfo` (a URI or key=value words) and, when not empty, the password
    // file `passfile`. Throws PgError naming what failed.
    Connection(const std::string& conninfo, const std::string& passfile, int timeoutSeconds);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement; throws PgError unless it succeeded.
    Result exec(const std::string& sql);
    Result exec(const std::string& sql, Params& params);
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }

  private:
    Result check(PGresult* r);
    PGconn* conn_ = nullptr;
};

// Whether the connection string names a password; throws PgError when it cannot be read.
bool namesPassword(const std::string& conninfo);

}  // namespace nimbrel::pg
