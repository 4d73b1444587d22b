#pragma once
// What the web server answers with, and what it refuses before a request is read: a reply with
// the page's headers on every answer (refusals too), gzip when the client takes it, the page's
// files with their entity tags, and the bounds of a request head.
#include "service/web_guard.h"
#include "service/web_page.h"
#include "service/web_server.h"

#include <microhttpd.h>

#include <memory>
#include <optional>
#include <string>

namespace nimbrel {

inline constexpr const char* JsonType = "application/json; charset=utf-8";
inline constexpr const char* TextType = "text/plain; charset=utf-8";

// What a request gets: status, type, body, whether it may be kept by a cache and whether the
// connection ends after it.
struct Reply {
    unsigned status = MHD_HTTP_OK;
    const char* type = JsonType;
    std::string body;
    bool cacheable = false;
    bool close = false;
};

// A refusal with its reason as JSON: {"error":"..."}.
Reply problem(unsigned status, const std::string& message);

// A reply made ready to send: its body compressed when that pays and the client takes gzip.
// Made wherever the answer is worked out (the query worker's answers too), sent on the
// server's thread.
struct PackedReply {
    Reply reply;
    std::string packed;     // the gzip body, or empty: the body as it stands
    bool compress = false;  // worth compressing (the answer varies by Accept-Encoding)
};
PackedReply packReply(Reply reply, bool takesGzip);
// The request's Accept-Encoding takes gzip.
bool takesGzip(MHD_Connection* c);
MHD_Result queuePacked(MHD_Connection* c, const PackedReply& reply);
// The same, the body handed over to the response instead of copied: an answer sent once, as a
// worker's answer is.
MHD_Result queuePacked(MHD_Connection* c, PackedReply&& reply);

struct DeferredAnswer;

// What the server knows of one request, from its first line to its end.
struct RequestState {
    bool targetTooLong = false;
    bool tooManyArguments = false;
    bool headTaken = false;
    bool bodyCame = false;
    // A question handed to the query worker: its connection waits suspended until this holds
    // the answer.
    std::shared_ptr<DeferredAnswer> deferred;
};

// The state of a request whose first line is `uri`: a target beyond the bounds is marked, and
// its query cut off in the library's own buffer before the library takes it apart (so the
// library never spends the connection's memory on it, which would leave it unanswered).
RequestState* requestOfTarget(const char* uri, const WebOptions& options);

// What a whole request head is refused for, before anything is read after it.
std::optional<Reply> refusalOf(MHD_Connection* c, const RequestState& request, const char* method,
                               const WebOptions& options, const HostNames& hosts);

// The headers of every answer: the page's own origin only, no sniffing, no framing.
void pageHeaders(MHD_Response* r);

MHD_Result queueReply(MHD_Connection* c, const Reply& reply);
// One of the page's own files: its entity tag (304 when the client holds it), gzip when taken.
MHD_Result queueFile(MHD_Connection* c, const StaticFile& file);

}  // namespace nimbrel
