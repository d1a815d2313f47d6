/*
 * Three loopback servers for client tests: one answers by route, one hangs up, one never answers.
 * Each binds a port the system picks and runs its own thread from constructor to destructor, so
 * its URL is valid once it is constructed. What the threads record is shared with the test under a
 * mutex and handed out as copies.
 */
#include "storefronts/test_support/fake_store_server.h"

#include <stdlib.h>

#include <poll.h>

#include <atomic>

#include "foundation/endpoints.h"
#include "platform/mutex.h"
#include "platform/sockets.h"
#include "testing/changes.h"

namespace qn::test {
namespace {

// Requests to these servers must not wander off to a proxy of the machine the tests run on.
void keepRequestsOnLoopback() {
    // Changes the environment of the whole test process; nothing here puts the variables back.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
}

}  // namespace

FakeStoreServer::FakeStoreServer() {
    keepRequestsOnLoopback();
    // After the route ran and before the reply goes out, so a client that has its answer always
    // finds its request here.
    server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // While a route's handler runs, its own request is therefore not yet in seen().
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({request.method, request.path, request.body, request.headers, request.params});
    });
    // Binding happens before the thread starts, so port_ is set once and only read afterwards. The
    // constructor then waits for the loop to run, so that stop() in the destructor has a running
    // loop to end.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
}

FakeStoreServer::~FakeStoreServer() {
    // stop() makes listen_after_bind() return, which lets the join finish. The join must come
    // before the members go, since the handlers use the mutex, the routes and the list of
    // requests.
    server_.stop();
    thread_.join();
}

std::string FakeStoreServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeStoreServer::url(const std::string& path) const {
    return baseUrl() + path;
}

void FakeStoreServer::reply(const std::string& method, const std::string& path, int status, const std::string& body,
                            const std::string& contentType) {
    route(method, path, [status, body, contentType](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    });
}

// Registers a path with httplib only the first time it is seen; later calls swap the handler
// behind the same map entry. The entry is in the map before the server learns of the path, so the
// at() in the dispatcher finds it.
void FakeStoreServer::route(const std::string& method, const std::string& path, Handler handler) {
    const std::string key = method + " " + path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = routes_.find(key);
        if (known != routes_.end()) {
            *known->second = std::move(handler);
            return;
        }
        routes_[key] = std::make_shared<Handler>(std::move(handler));
    }
    // The server keeps the first handler of a path; this one looks up the newest.
    Handler dispatch = [this, key](const httplib::Request& request, httplib::Response& response) {
        // Copied under the lock but called outside it, so a handler may itself call seen() or
        // route() without deadlock, and replacing a handler cannot disturb one that is running.
        Handler current;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current = *routes_.at(key);
        }
        current(request, response);
    };
    if (method == "POST") {
        server_.Post(path, std::move(dispatch));
    } else if (method == "PUT") {
        server_.Put(path, std::move(dispatch));
    } else if (method == "DELETE") {
        server_.Delete(path, std::move(dispatch));
    } else {
        // HEAD is answered by the GET route, as a web server does.
        server_.Get(path, std::move(dispatch));
    }
}

void FakeStoreServer::cutShort(const std::string& method, const std::string& path, const std::string& bodyStart) {
    route(method, path, [bodyStart](const httplib::Request&, httplib::Response& response) {
        // Announces 100 bytes more than it will send: a 12-byte start is declared as 112. The
        // first call, at offset 0, writes the 12 bytes; the next comes at offset 12 and returns
        // false, leaving the client short. bodyStart must not be empty, as the offset only moves
        // on with bytes written.
        response.set_content_provider(bodyStart.size() + 100, "application/json",
                                      [bodyStart](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0) sink.write(bodyStart.data(), bodyStart.size());
                                          return offset == 0;  // false ends the connection
                                      });
    });
}

ScopedEnvironment FakeStoreServer::serve(const std::string& endpointName) const {
    return {endpointVariable(endpointName), baseUrl()};
}

std::vector<SeenRequest> FakeStoreServer::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// Lives on the heap behind state_, so the pointer the thread captures stays good until the
// destructor has joined it.
struct HangUpServer::State {
    platform::Socket listener;
    uint16_t port = 0;
    std::string bytes;
    std::thread thread;
};

HangUpServer::HangUpServer(std::string bytesBeforeClosing) : state_(std::make_unique<State>()) {
    keepRequestsOnLoopback();
    state_->bytes = std::move(bytesBeforeClosing);
    // Port 0 lets the system choose a free port; the next line reads back which one it was.
    state_->listener = platform::listenTcp("127.0.0.1", 0, 16);
    state_->port = platform::localAddress(state_->listener).port;
    state_->thread = std::thread([state = state_.get()] {
        for (;;) {
            platform::Socket connection = platform::acceptTcp(state->listener);
            // An invalid socket is what ends the thread, and the destructor brings it about by
            // shutting the listener down.
            if (!connection.valid()) return;
            // Wait for the request so the close cannot come before the client has sent it.
            char buffer[4096];
            platform::setReceiveTimeout(connection, 2000);
            // The result is ignored: a request, a timeout or a client that left all lead to the
            // same close.
            platform::receiveSome(connection, buffer, sizeof buffer);
            if (!state->bytes.empty()) platform::sendAll(connection, state->bytes.data(), state->bytes.size());
            connection.close();
        }
    });
}

HangUpServer::~HangUpServer() {
    // Wakes the thread out of its accept; without it the join would wait for a connection that may
    // never come.
    state_->listener.shutdown();
    state_->thread.join();
}

std::string HangUpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

struct SilentServer::State {
    platform::Socket listener;
    uint16_t port = 0;
    // Set by the destructor and read by the thread, hence atomic.
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable Mutex mutex;
    std::vector<std::string> requests QN_GUARDED_BY(mutex);
    Changes taken;
};

SilentServer::SilentServer() : state_(std::make_unique<State>()) {
    keepRequestsOnLoopback();
    state_->listener = platform::listenTcp("127.0.0.1", 0, 64);
    state_->port = platform::localAddress(state_->listener).port;
    // One thread takes the connections and reads their requests; every connection stays open.
    state_->thread = std::thread([state = state_.get()] {
        struct Open {
            platform::Socket socket;
            std::string head;
        };
        // Local to the thread, so the open connections need no lock.
        std::vector<Open> open;
        while (!state->stopping) {
            // Rebuilt each round: entry 0 is the listener and entry i belongs to open[i - 1]. The
            // list must therefore stay unchanged until the loop below is done, which is why ended
            // connections are only noted there and new ones are added last.
            std::vector<pollfd> watched{{state->listener.descriptor(), POLLIN, 0}};
            for (const Open& connection : open) watched.push_back({connection.socket.descriptor(), POLLIN, 0});
            // The timeout bounds how long a quiet server takes to notice stopping.
            if (::poll(watched.data(), watched.size(), 100) <= 0) continue;
            std::vector<size_t> ended;
            for (size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                Open& connection = open[i - 1];
                char buffer[4096];
                const long n = platform::receiveSome(connection.socket, buffer, sizeof buffer);
                if (n <= 0) {
                    ended.push_back(i - 1);  // the client gave up
                    continue;
                }
                // Counts a request once, when its blank line arrives, even if that is split over
                // several reads. A head cut after "Ho" is counted with the read that completes it,
                // and body bytes that follow add nothing.
                const bool wasWhole = connection.head.find("\r\n\r\n") != std::string::npos;
                connection.head.append(buffer, static_cast<size_t>(n));
                if (wasWhole || connection.head.find("\r\n\r\n") == std::string::npos) continue;
                {
                    MutexLock lock(state->mutex);
                    state->requests.push_back(connection.head.substr(0, connection.head.find("\r\n")));
                }
                // Called after the request is stored and the lock released, as the waiting side
                // takes the same mutex through requests() to count.
                state->taken.changed();
            }
            // Erases from the back so the remaining indices stay right: for ended {0, 2}, 2 goes
            // first and 0 still means the same connection.
            for (auto gone = ended.rbegin(); gone != ended.rend(); ++gone) open.erase(open.begin() + *gone);
            if (watched[0].revents != 0) {
                platform::Socket connection = platform::acceptTcp(state->listener);
                if (connection.valid()) open.push_back({std::move(connection), {}});
            }
        }
    });
}

SilentServer::~SilentServer() {
    state_->stopping = true;
    state_->thread.join();
}

std::string SilentServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

ScopedEnvironment SilentServer::serve(const std::string& endpointName) const {
    return {endpointVariable(endpointName), baseUrl()};
}

std::vector<std::string> SilentServer::requests() const {
    MutexLock lock(state_->mutex);
    return state_->requests;
}

bool SilentServer::waitForRequests(size_t count, const std::string& start) {
    return state_->taken.waitUntil([&] {
        size_t taken = 0;
        // Every string starts with the empty string, so an empty start counts all requests.
        for (const std::string& line : requests()) taken += line.starts_with(start) ? 1 : 0;
        return taken >= count;
    });
}

}  // namespace qn::test
