#include "service/web_server_impl.h"

#include <cstring>

namespace nimbrel {

// Makes `e` the event the streams send next (nullptr: the server stops) and wakes the streams
// that wait for one. They are resumed outside the lock, which a stream's end takes inside the
// library; a suspended connection is never closed meanwhile, so none is resumed after its end.
void WebServer::Impl::publish(std::shared_ptr<const std::string> e, std::uint64_t ofState) {
    std::vector<MHD_Connection*> waiting;
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        if (e) {
            event = std::move(e);
            eventState = ofState;
            ++eventSeq;
        } else {
            stopping = true;
        }
        for (SseClient* c : clients)
            if (c->suspended) {
                c->suspended = false;
                waiting.push_back(c->connection);
            }
    }
    for (MHD_Connection* c : waiting)
        MHD_resume_connection(c);
}

// The pacer: publishes the newest state as the event, at most once per EventSpacingSeconds, and
// wakes the streams; a comment every KeepAliveSeconds keeps idle streams open (and finds the
// clients that went away).
void WebServer::Impl::pace() {
    const auto spacing = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(EventSpacingSeconds));
    const auto keepAlive = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(KeepAliveSeconds));
    auto lastEvent = SteadyClock::now() - spacing;
    std::unique_lock<std::mutex> lock(stateMutex);
    while (pacing) {
        const bool fresh = stateSeq != publishedSeq;
        const auto now = SteadyClock::now();
        if (fresh && now >= lastEvent + spacing) {
            publishedSeq = stateSeq;
            const std::uint64_t published = publishedSeq;
            const std::string text = "event: state\ndata: " + currentLocked() + "\n\n";
            lock.unlock();
            lastEvent = now;
            auto e = std::make_shared<const std::string>(text);
            publish(std::move(e), published);
            lock.lock();
            continue;
        }
        if (!fresh && now >= lastEvent + keepAlive) {
            lock.unlock();
            lastEvent = now;
            publish(std::make_shared<const std::string>(": keep-alive\n\n"), 0);
            lock.lock();
            continue;
        }
        stateChanged.wait_until(lock, fresh ? lastEvent + spacing : lastEvent + keepAlive);
    }
}

MHD_Result WebServer::Impl::openEvents(MHD_Connection* c) {
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        if (clients.size() >= options.eventLimit)
            return queue(c, problem(MHD_HTTP_SERVICE_UNAVAILABLE,
                                    "too many event streams: try again later"));
    }
    auto* client = new SseClient;
    client->server = this;
    client->connection = c;
    {
        // The stream starts with the newest state, then follows the events.
        std::string first = "retry: 2000\n\n";
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (figures.polled) first += "event: state\ndata: " + currentLocked() + "\n\n";
            client->shownState = stateSeq;
        }
        client->pending = std::make_shared<const std::string>(std::move(first));
        std::lock_guard<std::mutex> lock(eventMutex);
        client->sentSeq = eventSeq;
        clients.insert(client);
    }
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Impl::readEvents,
                                                        client, &Impl::endEvents);
    if (!r) {
        endEvents(client);
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    pageHeaders(r);
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

ssize_t WebServer::Impl::readEvents(void* cls, uint64_t, char* buf, size_t max) {
    auto* client = static_cast<SseClient*>(cls);
    Impl* self = client->server;
    std::lock_guard<std::mutex> lock(self->eventMutex);
    if (self->stopping) return MHD_CONTENT_READER_END_OF_STREAM;
    if (!client->pending || client->offset >= client->pending->size()) {
        if (client->sentSeq != self->eventSeq && self->eventState != 0 &&
            self->eventState <= client->shownState)
            client->sentSeq = self->eventSeq;  // the state it started with: not again
        if (client->sentSeq == self->eventSeq || !self->event) {
            // Nothing new: off the event loop until the pacer publishes the next event.
            client->suspended = true;
            MHD_suspend_connection(client->connection);
            return 0;
        }
        client->pending = self->event;
        client->offset = 0;
        client->sentSeq = self->eventSeq;
        if (self->eventState) client->shownState = self->eventState;
    }
    const std::size_t n = std::min(max, client->pending->size() - client->offset);
    std::memcpy(buf, client->pending->data() + client->offset, n);
    client->offset += n;
    return static_cast<ssize_t>(n);
}

void WebServer::Impl::endEvents(void* cls) {
    auto* client = static_cast<SseClient*>(cls);
    {
        std::lock_guard<std::mutex> lock(client->server->eventMutex);
        client->server->clients.erase(client);
    }
    delete client;
}
}  // namespace nimbrel
