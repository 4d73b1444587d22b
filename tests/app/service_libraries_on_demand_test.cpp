// The desktop program's station libraries, loaded on the first call: nothing of them is loaded
// before it, and every kind of call (plain, and the variadic ones with each kind of argument)
// reaches the library and answers as the library does.
#include <curl/curl.h>
#include <libpq-fe.h>
#include <microhttpd.h>
#include <mosquitto.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
#include <string>

namespace {

bool loaded(const char* soname) {
    struct Search {
        const char* name;
        bool found;
    } search{soname, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// One test: the libraries stay loaded once a call loaded them.
TEST(StationLibrariesOnDemand, LoadOnTheirFirstCallAndAnswerAsTheLibrariesDo) {
    for (const char* soname :
         {"libmosquitto.so", "libsqlite3.so", "libmicrohttpd.so", "libcurl.so", "libpq.so"})
        EXPECT_FALSE(loaded(soname)) << soname << " before any call";

    // SQLite: plain calls, a callback and text back.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(loaded("libsqlite3.so"));
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(v TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v3(db, "INSERT INTO t VALUES(?1)", -1, 0, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_bind_text64(st, 1, "rain", 4, SQLITE_TRANSIENT, SQLITE_UTF8), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    EXPECT_EQ(sqlite3_finalize(st), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v3(db, "SELECT v FROM t", -1, 0, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "rain");
    sqlite3_finalize(st);
    EXPECT_EQ(sqlite3_exec(db, "NOT SQL", nullptr, nullptr, nullptr), SQLITE_ERROR);
    EXPECT_NE(std::string(sqlite3_errmsg(db)).find("syntax error"), std::string::npos);
    sqlite3_close_v2(db);

    // curl: the options of every kind (a long, a text, a function, an offset) and the
    // information written through its pointer.
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 1000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    using Write = size_t (*)(char*, size_t, size_t, void*);
    Write write = [](char*, size_t size, size_t n, void*) { return size * n; };
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{1000}), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, nullptr), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L),
              CURLE_UNKNOWN_OPTION);
    long status = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(curl_easy_strerror(CURLE_UNKNOWN_OPTION),
                 "An unknown option was passed in to libcurl");
    curl_easy_cleanup(easy);

    // libmicrohttpd: the daemon's options go on as a list, to its end.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr,
        [](void*, MHD_Connection*, const char*, const char*, const char*, const char*, size_t*,
           void**) { return MHD_NO; },
        nullptr, MHD_OPTION_CONNECTION_TIMEOUT, 5u, MHD_OPTION_SOCK_ADDR, nullptr, MHD_OPTION_END);
    ASSERT_NE(daemon, nullptr);
    MHD_stop_daemon(daemon);

    // libmosquitto and libpq: plain calls.
    EXPECT_EQ(mosquitto_lib_init(), MOSQ_ERR_SUCCESS);
    mosquitto* client = mosquitto_new("on-demand", true, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(mosquitto_username_pw_set(client, "u", "p"), MOSQ_ERR_SUCCESS);
    mosquitto_destroy(client);
    EXPECT_STREQ(mosquitto_connack_string(0), "Connection Accepted.");
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse("host=127.0.0.1 dbname=station", &error);
    ASSERT_NE(options, nullptr) << (error ? error : "");
    std::string dbname;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (!std::strcmp(o->keyword, "dbname") && o->val) dbname = o->val;
    EXPECT_EQ(dbname, "station");
    PQconninfoFree(options);

    for (const char* soname : {"libmosquitto.so", "libmicrohttpd.so", "libcurl.so", "libpq.so"})
        EXPECT_TRUE(loaded(soname)) << soname << " after its calls";
}

}  // namespace
