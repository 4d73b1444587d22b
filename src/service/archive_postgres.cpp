#include "service/archive_postgres.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace nimbrel::pg {

namespace {

// The first line of a libpq message, without "ERROR:  " and the trailing newline.
std::string firstLine(const char* text) {
    std::string s = text ? text : "";
    if (s.rfind("ERROR:  ", 0) == 0) s.erase(0, 8);
    if (s.rfind("FATAL:  ", 0) == 0) s.erase(0, 8);
    const size_t end = s.find('\n');
    if (end != std::string::npos) s.resize(end);
    return s.empty() ? "the database gave no reason" : s;
}

}  // namespace

Params& Params::add(std::int64_t v) {
    texts_.emplace_back(std::to_string(v));
    return *this;
}

Params& Params::add(double v) {
    if (std::isnan(v)) return null();
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    texts_.emplace_back(std::string(buf, end));
    return *this;
}

Params& Params::add(std::string_view v) {
    texts_.emplace_back(std::string(v));
    return *this;
}

Params& Params::null() {
    texts_.emplace_back(std::nullopt);
    return *this;
}

const char* const* Params::values() {
    pointers_.clear();
    for (const auto& t : texts_)
        pointers_.push_back(t ? t->c_str() : nullptr);
    return pointers_.data();
}

void Params::clear() {
    texts_.clear();
    pointers_.clear();
}

std::int64_t Result::integer(int row, int column) const {
    const std::string_view t = text(row, column);
    std::int64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

double Result::real(int row, int column) const {
    if (isNull(row, column)) return NAN;
    const std::string_view t = text(row, column);
    double v = NAN;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

Connection::Connection(const std::string& conninfo, const std::string& passfile,
                       int timeoutSeconds) {
    const std::string timeout = std::to_string(timeoutSeconds);
    std::vector<const char*> keys{"dbname", "connect_timeout", "application_name"};
    std::vector<const char*> values{conninfo.c_str(), timeout.c_str(), "nimbrel"};
    if (!passfile.empty()) {
        keys.push_back("passfile");
        values.push_back(passfile.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_) throw PgError("", "out of memory", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string text = firstLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("", text, true);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);  // CREATE ... IF NOT EXISTS says so
}

Connection::~Connection() {
    PQfinish(conn_);
}

Result Connection::check(PGresult* r) {
    Result result(r);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    throw PgError(state ? state : "",
                  lost ? "the connection to the database was lost (" +
                             firstLine(PQerrorMessage(conn_)) + ")"
                       : firstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)),
                  lost);
}

Result Connection::exec(const std::string& sql) {
    return check(PQexec(conn_, sql.c_str()));
}

Result Connection::exec(const std::string& sql, Params& params) {
    return check(PQexecParams(conn_, sql.c_str(), params.count(), nullptr, params.values(), nullptr,
                              nullptr, 0));
}

bool namesPassword(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        const std::string text = firstLine(error);
        PQfreemem(error);
        throw PgError("", "not a connection string: " + text, false);
    }
    bool found = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

std::string valueGroups(size_t groups, size_t width) {
    std::string sql;
    int n = 1;
    for (size_t g = 0; g < groups; ++g) {
        sql += g ? ",(" : "(";
        for (size_t c = 0; c < width; ++c)
            sql += (c ? ",$" : "$") + std::to_string(n++);
        sql += ")";
    }
    return sql;
}

}  // namespace nimbrel::pg
