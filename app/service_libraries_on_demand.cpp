// The station's libraries (MQTT, the archive's SQLite and PostgreSQL, the web page's HTTP
// server, the uploads' HTTP client) loaded when a station service first calls them, not at the
// desktop program's start: most starts configure no station, and loading these libraries and
// the thirty they pull in (TLS, Kerberos, LDAP, ...) with their relocations and constructors
// cost more than a tenth of the start to the main window.
//
// Each function the services call is defined here with the library's own declaration (the
// compiler checks every signature against the library's header) and forwards to the library's
// definition, looked up once. The desktop program links these definitions before the
// libraries and with --as-needed, so that none of the libraries is among its needed ones
// (a test checks it). nimbrel-tools and the tests link the libraries as usual.
#include <curl/curl.h>
#include <libpq-fe.h>
#include <microhttpd.h>
#include <mosquitto.h>
#include <sqlite3.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// One library, opened by its run-time name on the first call into it.
class Library {
  public:
    explicit Library(const char* soname) : soname_(soname) {}

    // The library's definition of name; a library or a function that cannot be found ends
    // the program with the loader's words, as a missing library at the start did.
    void* symbol(const char* name) {
        std::call_once(opened_, [this] {
            handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_) problem_ = dlerror();
        });
        void* found = handle_ ? dlsym(handle_, name) : nullptr;
        if (!found) {
            const std::string why = handle_ ? std::string(soname_) + ": no " + name : problem_;
            std::fprintf(stderr, "nimbrel: cannot load a station library: %s\n", why.c_str());
            std::fflush(stderr);
            _exit(127);
        }
        return found;
    }

  private:
    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
    std::string problem_;
};

Library mosquittoLibrary("libmosquitto.so.1");
Library sqliteLibrary("libsqlite3.so.0");
Library microhttpdLibrary("libmicrohttpd.so.12");
Library curlLibrary("libcurl.so.4");
Library pqLibrary("libpq.so.5");

}  // namespace

// The definition of name, forwarding to the library's (looked up on the first call).
#define ON_DEMAND(lib, ret, name, params, args)                                                    \
    extern "C" ret name params {                                                                   \
        static const auto real = reinterpret_cast<decltype(&name)>(lib.symbol(#name));             \
        return real args;                                                                          \
    }

// clang-format off
// mosquitto
ON_DEMAND(mosquittoLibrary, const char *, mosquitto_connack_string, (int a0), (a0))
ON_DEMAND(mosquittoLibrary, int, mosquitto_connect_async, (struct mosquitto *a0, const char *a1, int a2, int a3), (a0, a1, a2, a3))
ON_DEMAND(mosquittoLibrary, void, mosquitto_connect_callback_set, (struct mosquitto *a0, void (*a1) (struct mosquitto *, void *, int)), (a0, a1))
ON_DEMAND(mosquittoLibrary, void, mosquitto_destroy, (struct mosquitto *a0), (a0))
ON_DEMAND(mosquittoLibrary, int, mosquitto_disconnect, (struct mosquitto *a0), (a0))
ON_DEMAND(mosquittoLibrary, void, mosquitto_disconnect_callback_set, (struct mosquitto *a0, void (*a1) (struct mosquitto *, void *, int)), (a0, a1))
ON_DEMAND(mosquittoLibrary, int, mosquitto_lib_init, (), ())
ON_DEMAND(mosquittoLibrary, void, mosquitto_log_callback_set, (struct mosquitto *a0, void (*a1) (struct mosquitto *, void *, int, const char *)), (a0, a1))
ON_DEMAND(mosquittoLibrary, int, mosquitto_loop_start, (struct mosquitto *a0), (a0))
ON_DEMAND(mosquittoLibrary, int, mosquitto_loop_stop, (struct mosquitto *a0, bool a1), (a0, a1))
ON_DEMAND(mosquittoLibrary, struct mosquitto *, mosquitto_new, (const char *a0, bool a1, void *a2), (a0, a1, a2))
ON_DEMAND(mosquittoLibrary, int, mosquitto_publish, (struct mosquitto *a0, int *a1, const char *a2, int a3, const void *a4, int a5, bool a6), (a0, a1, a2, a3, a4, a5, a6))
ON_DEMAND(mosquittoLibrary, void, mosquitto_publish_callback_set, (struct mosquitto *a0, void (*a1) (struct mosquitto *, void *, int)), (a0, a1))
ON_DEMAND(mosquittoLibrary, int, mosquitto_reconnect_delay_set, (struct mosquitto *a0, unsigned int a1, unsigned int a2, bool a3), (a0, a1, a2, a3))
ON_DEMAND(mosquittoLibrary, const char *, mosquitto_strerror, (int a0), (a0))
ON_DEMAND(mosquittoLibrary, int, mosquitto_tls_set, (struct mosquitto *a0, const char *a1, const char *a2, const char *a3, const char *a4, int (*a5) (char *, int, int, void *)), (a0, a1, a2, a3, a4, a5))
ON_DEMAND(mosquittoLibrary, int, mosquitto_username_pw_set, (struct mosquitto *a0, const char *a1, const char *a2), (a0, a1, a2))
ON_DEMAND(mosquittoLibrary, int, mosquitto_will_set, (struct mosquitto *a0, const char *a1, int a2, const void *a3, int a4, bool a5), (a0, a1, a2, a3, a4, a5))

// sqlite
ON_DEMAND(sqliteLibrary, int, sqlite3_bind_double, (sqlite3_stmt *a0, int a1, double a2), (a0, a1, a2))
ON_DEMAND(sqliteLibrary, int, sqlite3_bind_int64, (sqlite3_stmt *a0, int a1, sqlite3_int64 a2), (a0, a1, a2))
ON_DEMAND(sqliteLibrary, int, sqlite3_bind_null, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, int, sqlite3_bind_text64, (sqlite3_stmt *a0, int a1, const char *a2, sqlite3_uint64 a3, void (*a4) (void *), unsigned char a5), (a0, a1, a2, a3, a4, a5))
ON_DEMAND(sqliteLibrary, int, sqlite3_bind_zeroblob, (sqlite3_stmt *a0, int a1, int a2), (a0, a1, a2))
ON_DEMAND(sqliteLibrary, int, sqlite3_busy_timeout, (sqlite3 *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, sqlite3_int64, sqlite3_changes64, (sqlite3 *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_close_v2, (sqlite3 *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_column_bytes, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, double, sqlite3_column_double, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, const unsigned char *, sqlite3_column_text, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, int, sqlite3_column_type, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, sqlite3_value *, sqlite3_column_value, (sqlite3_stmt *a0, int a1), (a0, a1))
ON_DEMAND(sqliteLibrary, int, sqlite3_db_readonly, (sqlite3 *a0, const char *a1), (a0, a1))
ON_DEMAND(sqliteLibrary, const char *, sqlite3_errmsg, (sqlite3 *a0), (a0))
ON_DEMAND(sqliteLibrary, const char *, sqlite3_errstr, (int a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_exec, (sqlite3 *a0, const char *a1, int (*a2) (void *, int, char **, char **), void *a3, char **a4), (a0, a1, a2, a3, a4))
ON_DEMAND(sqliteLibrary, int, sqlite3_finalize, (sqlite3_stmt *a0), (a0))
ON_DEMAND(sqliteLibrary, void, sqlite3_free, (void *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_open_v2, (const char *a0, sqlite3 **a1, int a2, const char *a3), (a0, a1, a2, a3))
ON_DEMAND(sqliteLibrary, int, sqlite3_prepare_v3, (sqlite3 *a0, const char *a1, int a2, unsigned int a3, sqlite3_stmt **a4, const char **a5), (a0, a1, a2, a3, a4, a5))
ON_DEMAND(sqliteLibrary, int, sqlite3_reset, (sqlite3_stmt *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_step, (sqlite3_stmt *a0), (a0))
ON_DEMAND(sqliteLibrary, double, sqlite3_value_double, (sqlite3_value *a0), (a0))
ON_DEMAND(sqliteLibrary, sqlite3_int64, sqlite3_value_int64, (sqlite3_value *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_value_type, (sqlite3_value *a0), (a0))
ON_DEMAND(sqliteLibrary, int, sqlite3_wal_checkpoint_v2, (sqlite3 *a0, const char *a1, int a2, int *a3, int *a4), (a0, a1, a2, a3, a4))

// microhttpd
ON_DEMAND(microhttpdLibrary, enum MHD_Result, MHD_add_response_header, (struct MHD_Response *a0, const char *a1, const char *a2), (a0, a1, a2))
ON_DEMAND(microhttpdLibrary, struct MHD_Response *, MHD_create_response_from_buffer, (size_t a0, void *a1, enum MHD_ResponseMemoryMode a2), (a0, a1, a2))
ON_DEMAND(microhttpdLibrary, struct MHD_Response *, MHD_create_response_from_buffer_with_free_callback_cls, (size_t a0, void *a1, MHD_ContentReaderFreeCallback a2, void *a3), (a0, a1, a2, a3))
ON_DEMAND(microhttpdLibrary, struct MHD_Response *, MHD_create_response_from_callback, (uint64_t a0, size_t a1, MHD_ContentReaderCallback a2, void *a3, MHD_ContentReaderFreeCallback a4), (a0, a1, a2, a3, a4))
ON_DEMAND(microhttpdLibrary, void, MHD_destroy_response, (struct MHD_Response *a0), (a0))
ON_DEMAND(microhttpdLibrary, int, MHD_get_connection_values, (struct MHD_Connection *a0, enum MHD_ValueKind a1, MHD_KeyValueIterator a2, void *a3), (a0, a1, a2, a3))
ON_DEMAND(microhttpdLibrary, const char *, MHD_lookup_connection_value, (struct MHD_Connection *a0, enum MHD_ValueKind a1, const char *a2), (a0, a1, a2))
ON_DEMAND(microhttpdLibrary, enum MHD_Result, MHD_queue_response, (struct MHD_Connection *a0, unsigned int a1, struct MHD_Response *a2), (a0, a1, a2))
ON_DEMAND(microhttpdLibrary, void, MHD_resume_connection, (struct MHD_Connection *a0), (a0))
ON_DEMAND(microhttpdLibrary, void, MHD_stop_daemon, (struct MHD_Daemon *a0), (a0))
ON_DEMAND(microhttpdLibrary, void, MHD_suspend_connection, (struct MHD_Connection *a0), (a0))

// curl
ON_DEMAND(curlLibrary, void, curl_easy_cleanup, (CURL *a0), (a0))
ON_DEMAND(curlLibrary, CURL *, curl_easy_init, (), ())
ON_DEMAND(curlLibrary, const char *, curl_easy_strerror, (CURLcode a0), (a0))
ON_DEMAND(curlLibrary, CURLcode, curl_global_init, (long int a0), (a0))
ON_DEMAND(curlLibrary, CURLMcode, curl_multi_add_handle, (CURLM *a0, CURL *a1), (a0, a1))
ON_DEMAND(curlLibrary, CURLMcode, curl_multi_cleanup, (CURLM *a0), (a0))
ON_DEMAND(curlLibrary, CURLMsg *, curl_multi_info_read, (CURLM *a0, int *a1), (a0, a1))
ON_DEMAND(curlLibrary, CURLM *, curl_multi_init, (), ())
ON_DEMAND(curlLibrary, CURLMcode, curl_multi_perform, (CURLM *a0, int *a1), (a0, a1))
ON_DEMAND(curlLibrary, CURLMcode, curl_multi_poll, (CURLM *a0, struct curl_waitfd *a1, unsigned int a2, int a3, int *a4), (a0, a1, a2, a3, a4))
ON_DEMAND(curlLibrary, CURLMcode, curl_multi_remove_handle, (CURLM *a0, CURL *a1), (a0, a1))

// pq
ON_DEMAND(pqLibrary, void, PQclear, (PGresult *a0), (a0))
ON_DEMAND(pqLibrary, PGconn *, PQconnectdbParams, (const char *const *a0, const char *const *a1, int a2), (a0, a1, a2))
ON_DEMAND(pqLibrary, void, PQconninfoFree, (PQconninfoOption *a0), (a0))
ON_DEMAND(pqLibrary, PQconninfoOption *, PQconninfoParse, (const char *a0, char **a1), (a0, a1))
ON_DEMAND(pqLibrary, char *, PQerrorMessage, (const PGconn *a0), (a0))
ON_DEMAND(pqLibrary, PGresult *, PQexec, (PGconn *a0, const char *a1), (a0, a1))
ON_DEMAND(pqLibrary, PGresult *, PQexecParams, (PGconn *a0, const char *a1, int a2, const Oid *a3, const char *const *a4, const int *a5, const int *a6, int a7), (a0, a1, a2, a3, a4, a5, a6, a7))
ON_DEMAND(pqLibrary, void, PQfinish, (PGconn *a0), (a0))
ON_DEMAND(pqLibrary, void, PQfreemem, (void *a0), (a0))
ON_DEMAND(pqLibrary, int, PQgetisnull, (const PGresult *a0, int a1, int a2), (a0, a1, a2))
ON_DEMAND(pqLibrary, int, PQgetlength, (const PGresult *a0, int a1, int a2), (a0, a1, a2))
ON_DEMAND(pqLibrary, char *, PQgetvalue, (const PGresult *a0, int a1, int a2), (a0, a1, a2))
ON_DEMAND(pqLibrary, int, PQntuples, (const PGresult *a0), (a0))
ON_DEMAND(pqLibrary, char *, PQresultErrorField, (const PGresult *a0, int a1), (a0, a1))
ON_DEMAND(pqLibrary, char *, PQresultErrorMessage, (const PGresult *a0), (a0))
ON_DEMAND(pqLibrary, ExecStatusType, PQresultStatus, (const PGresult *a0), (a0))
ON_DEMAND(pqLibrary, PQnoticeProcessor, PQsetNoticeProcessor, (PGconn *a0, PQnoticeProcessor a1, void *a2), (a0, a1, a2))
ON_DEMAND(pqLibrary, ConnStatusType, PQstatus, (const PGconn *a0), (a0))

// clang-format on

// The variadic ones, each with the arguments this program passes.

// Every option's one argument, of the type its number's range tells.
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const auto real = reinterpret_cast<Real>(curlLibrary.symbol("curl_easy_setopt"));
    std::va_list ap;
    va_start(ap, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(handle, option, va_arg(ap, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(handle, option, va_arg(ap, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(handle, option, va_arg(ap, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(handle, option, va_arg(ap, curl_off_t));
    else
        result = real(handle, option, va_arg(ap, void*));
    va_end(ap);
    return result;
}

// Every piece of information is written through the one pointer given.
extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    using Real = CURLcode (*)(CURL*, CURLINFO, ...);
    static const auto real = reinterpret_cast<Real>(curlLibrary.symbol("curl_easy_getinfo"));
    std::va_list ap;
    va_start(ap, info);
    void* where = va_arg(ap, void*);
    va_end(ap);
    return real(handle, info, where);
}

// The options' list goes on as it is, to the library's own form that takes it as a va_list.
extern "C" MHD_Daemon* MHD_start_daemon(unsigned int flags, uint16_t port,
                                        MHD_AcceptPolicyCallback apc, void* apcCls,
                                        MHD_AccessHandlerCallback dh, void* dhCls, ...) {
    static const auto real = reinterpret_cast<decltype(&MHD_start_daemon_va)>(
        microhttpdLibrary.symbol("MHD_start_daemon_va"));
    std::va_list ap;
    va_start(ap, dhCls);
    MHD_Daemon* daemon = real(flags, port, apc, apcCls, dh, dhCls, ap);
    va_end(ap);
    return daemon;
}

// The kinds of information this program asks for (the connection's socket and its context)
// take no further argument.
extern "C" const MHD_ConnectionInfo* MHD_get_connection_info(MHD_Connection* connection,
                                                             MHD_ConnectionInfoType kind, ...) {
    using Real = const MHD_ConnectionInfo* (*)(MHD_Connection*, MHD_ConnectionInfoType, ...);
    static const auto real =
        reinterpret_cast<Real>(microhttpdLibrary.symbol("MHD_get_connection_info"));
    return real(connection, kind);
}
