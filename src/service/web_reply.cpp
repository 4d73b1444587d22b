#include "service/web_reply.h"

#include "service/web_json.h"

#include <cstring>

namespace nimbrel {

Reply problem(unsigned status, const std::string& message) {
    return {status, JsonType, "{\"error\":" + jsonString(message) + "}\n", false};
}

RequestState* requestOfTarget(const char* uri, const WebOptions& options) {
    auto* request = new RequestState;
    const std::size_t length = std::strlen(uri);
    const char* query = std::strchr(uri, '?');
    std::size_t arguments = 0;
    if (query && query[1]) {
        arguments = 1;
        for (const char* p = query; *p; ++p)
            arguments += *p == '&';
    }
    request->targetTooLong = length > options.targetLimit;
    request->tooManyArguments = arguments > options.argumentLimit;
    // The library's own buffer, which it splits next: an empty query is left for it.
    if (query && (request->targetTooLong || request->tooManyArguments))
        const_cast<char*>(query)[1] = '\0';
    return request;
}

std::optional<Reply> refusalOf(MHD_Connection* c, const RequestState& request, const char* method,
                               const WebOptions& options, const HostNames& hosts) {
    if (request.targetTooLong)
        return problem(MHD_HTTP_URI_TOO_LONG, "the request target is longer than " +
                                                  std::to_string(options.targetLimit) +
                                                  " characters");
    if (request.tooManyArguments)
        return problem(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                       "more than " + std::to_string(options.argumentLimit) + " query arguments");
    const int headers = MHD_get_connection_values(c, MHD_HEADER_KIND, nullptr, nullptr);
    if (headers < 0 || static_cast<unsigned>(headers) > options.headerLimit)
        return problem(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "too many header lines");
    const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (host && !hosts.allows(host))
        return Reply{MHD_HTTP_MISDIRECTED_REQUEST, TextType, UnknownHostText, false, true};
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool body =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) ||
        (length && std::strspn(length, "0 \t") != std::strlen(length));
    const bool read = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                      std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!read) {
        Reply r = problem(MHD_HTTP_METHOD_NOT_ALLOWED, "read-only: GET and HEAD only");
        r.close = body;
        return r;
    }
    // Answered now and closed: the body is never read, and no "100 Continue" asks for it.
    if (body) {
        Reply r = problem(MHD_HTTP_BAD_REQUEST, "a GET or HEAD carries no body");
        r.close = true;
        return r;
    }
    return std::nullopt;
}

void pageHeaders(MHD_Response* r) {
    MHD_add_response_header(r, "Content-Security-Policy", WebContentSecurityPolicy);
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
}

bool takesGzip(MHD_Connection* c) {
    return acceptsGzip(
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING));
}

PackedReply packReply(Reply reply, bool gzip) {
    PackedReply p;
    // Compressed when it pays: a refusal's one line is not worth it.
    p.compress = reply.status == MHD_HTTP_OK && reply.body.size() >= 512;
    if (p.compress && gzip) p.packed = gzipped(reply.body);
    p.reply = std::move(reply);
    return p;
}

namespace {

// The headers of a packed reply, queued as its answer: the response `r` of its body, gzip when
// `gzipped` (told apart before the body may have moved into the response).
MHD_Result queueResponse(MHD_Connection* c, const PackedReply& p, bool gzipped, MHD_Response* r) {
    if (!r) return MHD_NO;
    const Reply& reply = p.reply;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL,
                            reply.cacheable ? "no-cache" : "no-store");
    if (p.compress) MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (gzipped) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    pageHeaders(r);
    if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (reply.status == MHD_HTTP_SERVICE_UNAVAILABLE)
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, "10");
    if (reply.close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result ok = MHD_queue_response(c, reply.status, r);
    MHD_destroy_response(r);
    return ok;
}

void deleteBody(void* body) {
    delete static_cast<std::string*>(body);
}

}  // namespace

MHD_Result queuePacked(MHD_Connection* c, const PackedReply& p) {
    const bool gzipped = !p.packed.empty();
    const std::string& body = gzipped ? p.packed : p.reply.body;
    return queueResponse(c, p, gzipped,
                         MHD_create_response_from_buffer(
                             body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
}

MHD_Result queuePacked(MHD_Connection* c, PackedReply&& p) {
    // The body moves to the heap, where the response frees it once it is sent (or dropped).
    const bool gzipped = !p.packed.empty();
    auto* body = new std::string(std::move(gzipped ? p.packed : p.reply.body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), &deleteBody, body);
    if (!r) {
        delete body;
        return MHD_NO;
    }
    return queueResponse(c, p, gzipped, r);
}

MHD_Result queueReply(MHD_Connection* c, const Reply& reply) {
    const bool compress = reply.status == MHD_HTTP_OK && reply.body.size() >= 512;
    return queuePacked(c, packReply(reply, compress && takesGzip(c)));
}

MHD_Result queueFile(MHD_Connection* c, const StaticFile& f) {
    const bool held = tagMatches(
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH), f.tag);
    const bool packed = !held && !f.gzipped.empty() && takesGzip(c);
    // The file's own bytes, kept as long as the server: the response only points at them.
    const std::string* body = packed ? &f.gzipped : &f.body;
    MHD_Response* r = MHD_create_response_from_buffer(
        held ? 0 : body->size(), const_cast<char*>(body->data()), MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, f.type.c_str());
    // The page itself is asked again each time (a cheap 304); the files it names carry their
    // tag in their address, so a cache may keep them for a year.
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL,
                            f.lasting ? "public, max-age=31536000, immutable" : "no-cache");
    MHD_add_response_header(r, MHD_HTTP_HEADER_ETAG, f.tag.c_str());
    if (!f.gzipped.empty()) MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (packed) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    pageHeaders(r);
    const MHD_Result ok = MHD_queue_response(c, held ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

}  // namespace nimbrel
