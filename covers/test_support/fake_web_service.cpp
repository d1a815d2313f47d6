/*
 * Runs an HTTP server on a loopback port in a thread of its own and answers from scripts kept by
 * decoded path. Each request is recorded and announced first, then passed to the guard, which may
 * refuse it, and only then answered from its path's script. Server threads and the test share
 * State: its mutex covers the record, the scripts and the flags, and one condition variable
 * signals new requests, release and shutdown.
 */
#include "covers/test_support/fake_web_service.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <stdlib.h>

#include <mutex>
#include <thread>

#include "foundation/endpoints.h"
#include "foundation/text.h"

namespace qn::test {

// A missing parameter and an empty one both give "".
std::string RecordedRequest::param(const std::string& name) const {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

// HTTP header names ignore case, so the entries are walked instead of looked up by exact key.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return {};
}

Reply jsonReply(const std::string& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

Reply bytesReply(const std::string& body, const std::string& contentType) {
    Reply reply;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

struct FakeWebService::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signals three different events, so waiters check a predicate and every signal wakes them
    // all.
    mutable std::condition_variable changed;
    // Stays set once release() is called, so later held replies go out at once.
    bool released = false;
    bool stopping = false;
    std::vector<RecordedRequest> seen;
    // Either make builds each reply or the listed replies are used in turn; make wins when it is
    // set.
    struct Script {
        std::vector<Reply> replies;
        size_t next = 0;
        std::function<Reply(const RecordedRequest&)> make;
    };
    std::map<std::string, Script> scripts;
    std::function<std::optional<Reply>(const RecordedRequest&)> check;

    Reply replyFor(const RecordedRequest& request) {
        std::unique_lock<std::mutex> lock(mutex);
        if (check) {
            // Called on a copy and without the lock, so that a guard may take its own locks or
            // call back into the fake. The script is looked up afterwards, so one set meanwhile
            // already counts.
            auto guard = check;
            lock.unlock();
            if (std::optional<Reply> refusal = guard(request)) return *refusal;
            lock.lock();
        }
        const auto found = scripts.find(request.path);
        if (found == scripts.end()) return jsonReply("{\"error\":\"not found\"}", 404);
        Script& script = found->second;
        if (script.make) {
            // Copied because reply() or handle() may replace the script once the lock is gone.
            auto make = script.make;
            lock.unlock();
            return make(request);
        }
        // Also keeps size() - 1 below from wrapping round on an empty list.
        if (script.replies.empty()) return jsonReply("", 204);
        // The last reply repeats: with two replies, requests one to four get the first, second,
        // second and second.
        const Reply reply = script.replies[std::min(script.next, script.replies.size() - 1)];
        ++script.next;
        return reply;
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request{req.method, req.path, req.target, req.body, {}, {}};
        for (const auto& [name, value] : req.params) request.params.emplace(name, value);
        for (const auto& [name, value] : req.headers) request.headers.emplace(name, value);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the answer is made, so waitForRequests sees requests that are
            // refused or held too.
            seen.push_back(request);
        }
        changed.notify_all();

        const Reply reply = replyFor(request);
        if (reply.hold) {
            std::unique_lock<std::mutex> lock(mutex);
            // The limit of 20 seconds keeps a test that does not release the reply from hanging.
            changed.wait_for(lock, std::chrono::seconds(20), [this] { return released || stopping; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.trickle) {
            // Sends one byte about every 50 ms, the wait being the delay, and gives up after some
            // 10,000 bytes or as soon as the fake stops.
            res.set_chunked_content_provider(reply.contentType, [this](size_t offset, httplib::DataSink& sink) {
                std::unique_lock<std::mutex> lock(mutex);
                if (changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; }) || offset > 10000) {
                    return false;
                }
                // The write can block on a slow client and must not hold up the other threads
                // meanwhile.
                lock.unlock();
                return sink.write("x", 1);
            });
        } else if (reply.endless) {
            // Repeated until the client hangs up, the fake stops or more than 1 GiB has gone out.
            // The provider runs after this function returns, so it captures the body by value.
            const std::string body = reply.body.empty() ? std::string(65536, 'x') : reply.body;
            res.set_chunked_content_provider(reply.contentType, [this, body](size_t offset, httplib::DataSink& sink) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (stopping || offset > (size_t{1} << 30)) return false;
                }
                return sink.write(body.data(), body.size());
            });
        } else if (reply.announcedLength > reply.body.size()) {
            // Announces more than it sends: with 100 announced and a body of 10 bytes, the client
            // gets 10 and then a closed connection.
            const std::string body = reply.body;
            res.set_content_provider(reply.announcedLength, reply.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // drop the connection
                                         sink.write(body.data(), body.size());
                                         return true;
                                     });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    }
};

FakeWebService::FakeWebService() : state_(std::make_unique<State>()) {
    // Requests to the fake must not wander off to a proxy of the machine the tests run on.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The handlers and the thread refer to the heap-held State, which outlives them because the
    // destructor joins the thread first.
    State& s = *state_;
    const auto serve = [&s](const httplib::Request& req, httplib::Response& res) { s.serve(req, res); };
    // Takes every path, so unscripted ones are recorded too and get their 404 from replyFor.
    s.server.Get(".*", serve);
    s.server.Post(".*", serve);
    s.server.Put(".*", serve);
    s.server.Delete(".*", serve);
    // Lets the single bytes of a trickled reply leave at once instead of being gathered into
    // larger packets.
    s.server.set_tcp_nodelay(true);
    // The system picks a free port, so fakes can run side by side. It is bound before the thread
    // starts, so baseUrl() can read it without a lock.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    while (!s.server.is_running()) std::this_thread::yield();
}

// The flag and the wake-up come before the stop, because a held reply could otherwise keep its
// handler, and so the join, waiting for up to 20 seconds.
FakeWebService::~FakeWebService() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    state_->thread.join();
}

std::string FakeWebService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::string FakeWebService::url(const std::string& pathAndQuery) const { return baseUrl() + pathAndQuery; }

// Replaces the path's whole script, so counting starts again at the first reply.
void FakeWebService::reply(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->scripts[path] = {std::move(replies), 0, {}};
}

// The function runs on server threads without the fake's lock, so it must guard what it shares and
// stay usable until the fake is destroyed.
void FakeWebService::handle(const std::string& path, std::function<Reply(const RecordedRequest&)> make) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->scripts[path] = {{}, 0, std::move(make)};
}

// One guard serves all paths, and a new one replaces the old.
void FakeWebService::guard(std::function<std::optional<Reply>(const RecordedRequest&)> check) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->check = std::move(check);
}

void FakeWebService::release() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
    }
    state_->changed.notify_all();
}

// Returns a copy, which the caller can walk while more requests arrive.
std::vector<RecordedRequest> FakeWebService::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->seen;
}

std::vector<RecordedRequest> FakeWebService::requests(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : requests()) {
        if (request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

// Counts requests already recorded as well as new ones, back to the last forgetRequests; false
// when 20 seconds pass without enough of them.
bool FakeWebService::waitForRequests(const std::string& path, size_t count) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(20), [&] {
        size_t n = 0;
        for (const RecordedRequest& request : state_->seen) n += request.path == path;
        return n >= count;
    });
}

// Clears only the record; scripts keep their place in their replies.
void FakeWebService::forgetRequests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->seen.clear();
}

ScopedEnvironment FakeWebService::serve(const std::string& endpointName) const {
    return ScopedEnvironment(endpointVariable(endpointName), baseUrl());
}

}  // namespace qn::test
