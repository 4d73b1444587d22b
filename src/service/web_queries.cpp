/*
 * Carries a slow question from the server's thread to a worker and its answer back. The server's
 * thread counts the question as pending, suspends its connection and queues it; the worker fills
 * the shared answer, marks it ready and resumes the connection, and the server's thread then sends
 * what it finds. The counters of pending and refused questions are shared by both threads under
 * one mutex, while the answer itself is handed over by its ready flag.
 */
#include "service/web_queries.h"
#include "service/web_server_impl.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace nimbrel {

namespace {

MHD_Result copyArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* to = static_cast<std::vector<std::pair<std::string, std::optional<std::string>>>*>(cls);
    to->emplace_back(key ? key : "",
                     value ? std::optional<std::string>(value) : std::optional<std::string>());
    return MHD_YES;
}

}  // namespace

QueryArguments::QueryArguments(MHD_Connection* c) {
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &copyArgument, &arguments_);
}

const char* QueryArguments::find(const char* name) const {
    // The first match decides, even without a value: for "?a&a=5" a search for "a" gives nullptr,
    // not "5". The pointer returned lives only as long as this object.
    for (const auto& [key, value] : arguments_)
        if (key == name) return value ? value->c_str() : nullptr;
    return nullptr;
}

bool clientGone(int socket) {
    if (socket < 0) return false;
    char byte;
    // Peeking leaves the byte for the library to read, and the call doesn't wait. Zero means the
    // other end has closed; EAGAIN is the normal state of a client quietly waiting.
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void WebServer::Impl::startQueries() {
    queries.start([this](const std::shared_ptr<const WebQuery>& q) { takeQuery(*q); });
}

MHD_Result WebServer::Impl::defer(MHD_Connection* c, RequestState& request,
                                  std::function<Reply()> work) {
    {
        std::lock_guard<std::mutex> lock(queryMutex);
        // A limit of 0 counts as 1, so one question can still be taken.
        if (queryPending >= std::max(1u, options.queryLimit)) {
            ++queryRefused;
            return queue(c, problem(MHD_HTTP_SERVICE_UNAVAILABLE,
                                    "busy with other history questions: try again shortly"));
        }
        ++queryPending;
    }
    auto q = std::make_shared<WebQuery>();
    q->connection = c;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    q->socket = info ? info->connect_fd : -1;
    q->gzip = takesGzip(c);
    q->work = std::move(work);
    q->answer = request.deferred = std::make_shared<DeferredAnswer>();
    // Suspended before the push: the worker may finish at once, and its resumption must find the
    // connection already suspended.
    MHD_suspend_connection(c);
    if (!queries.push(q)) {
        // The server is stopping: the question is let go as the worker would.
        q->answer->gone = true;
        q->answer->ready.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(queryMutex);
            --queryPending;
        }
        MHD_resume_connection(c);
    }
    return MHD_YES;
}

// On the worker: the answer, unless no one waits for it any more; then the connection runs
// again. The connection is not touched after its resumption: it may end at once.
void WebServer::Impl::takeQuery(const WebQuery& q) {
    DeferredAnswer& a = *q.answer;
    if (queriesEnding.load(std::memory_order_acquire) || clientGone(q.socket)) {
        a.gone = true;
    } else {
        Reply r;
        try {
            r = q.work();
        } catch (const std::exception& e) {
            r = problem(MHD_HTTP_SERVICE_UNAVAILABLE,
                        std::string("the history cannot be read: ") + e.what());
        }
        a.reply = packReply(std::move(r), q.gzip);
    }
    // Publishes the plain fields written above: sendDeferred reads them only after it has seen
    // this flag.
    a.ready.store(true, std::memory_order_release);
    long refused = 0;
    {
        std::lock_guard<std::mutex> lock(queryMutex);
        --queryPending;
        // With a limit of 2 and three refusals, the first question to finish logs 3; later
        // refusals stay unlogged until the pending count reaches 0, which also marks them as said.
        if (queryRefused > refusedSaid && !refusedSaying) {
            refusedSaying = true;
            refused = queryRefused - refusedSaid;
        }
        if (queryPending == 0) {
            // Caught up: the next stretch of refusals is named again.
            refusedSaying = false;
            refusedSaid = queryRefused;
        }
    }
    if (refused > 0 && options.err) {
        std::fprintf(options.err, "http: fell behind with the history; %ld %s refused (503)\n",
                     refused, refused == 1 ? "question was" : "questions were");
        std::fflush(options.err);
    }
    MHD_resume_connection(q.connection);
}

MHD_Result WebServer::Impl::sendDeferred(MHD_Connection* c, RequestState& request) {
    std::shared_ptr<DeferredAnswer> a = request.deferred;
    if (!a->ready.load(std::memory_order_acquire)) return MHD_YES;  // (not resumed by the worker)
    if (a->gone) return MHD_NO;
    return queuePacked(c, std::move(a->reply));  // asked once: the library keeps its response
}

void WebServer::Impl::stopQueries() {
    // Set before the stop, so that questions the worker still takes are dropped without running
    // their work.
    queriesEnding.store(true, std::memory_order_release);
    queries.stop();  // what waits is let go, each connection resumed
}

}  // namespace nimbrel
