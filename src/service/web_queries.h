#pragma once
// The answers that read the history or the archive (/api/history, /api/summary, /api/records,
// the reports) are worked out on a worker of their own, never on the server's thread, which
// goes on answering the other clients: it copies out what the answer needs, suspends the
// connection and hands the question over; the worker leaves the answer, packed, and resumes the
// connection, whose next turn on the server's thread sends it. The questions waiting or being
// answered are bounded: past the bound a question gets 503 with a Retry-After, said once in
// the log for each stretch of them. A client that went away while its question waited costs no
// query.
#include "service/web_reply.h"

#include <microhttpd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

// The query arguments of a request, copied out of the connection for an answer made elsewhere.
class QueryArguments {
  public:
    QueryArguments() = default;
    explicit QueryArguments(MHD_Connection* c);
    // As the library looks one up: the value of the first argument of that name, nullptr when
    // there is none or it came without a value.
    const char* find(const char* name) const;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> arguments_;
};

// Where the worker leaves its answer for the server's thread.
struct DeferredAnswer {
    std::atomic<bool> ready{false};
    bool gone = false;  // the client went away meanwhile: nothing is sent, the connection ends
    PackedReply reply;
};

// One question for the worker.
struct WebQuery {
    MHD_Connection* connection = nullptr;
    int socket = -1;    // the client's, to see whether it is still there
    bool gzip = false;  // the client takes gzip
    std::function<Reply()> work;
    std::shared_ptr<DeferredAnswer> answer;
};

// The client of `socket` has closed its end, or the connection is broken.
bool clientGone(int socket);

}  // namespace nimbrel
