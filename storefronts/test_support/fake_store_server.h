#pragma once
// Test support: a loopback web service that answers the storefront clients like the stores' web
// services do, recording every request. Routes are added per test (fixed answers or handlers);
// serve() points a client's endpoint (QUARN_ENDPOINT_<NAME>) at it.
#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/scoped_environment.h"

namespace qn::test {

struct SeenRequest {
    std::string method;
    std::string path;  // without the query
    std::string body;
    httplib::Headers headers;
    httplib::Params params;  // the query's, decoded
};

class FakeStoreServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeStoreServer();
    ~FakeStoreServer();
    FakeStoreServer(const FakeStoreServer&) = delete;
    FakeStoreServer& operator=(const FakeStoreServer&) = delete;

    // "http://127.0.0.1:<port>", and that followed by the path.
    std::string baseUrl() const;
    std::string url(const std::string& path) const;

    // Answers every request with the method and path with the status and body. A later reply or
    // route for the same method and path replaces the earlier one.
    void reply(const std::string& method, const std::string& path, int status, const std::string& body,
               const std::string& contentType = "application/json");
    void route(const std::string& method, const std::string& path, Handler handler);
    // Sends a 200 with its headers and the start of a body longer than it, then drops the link.
    void cutShort(const std::string& method, const std::string& path, const std::string& bodyStart);

    std::vector<SeenRequest> seen();

    // Points the client endpoint of that name (QUARN_ENDPOINT_<NAME>) at this server while the
    // result lives: auto endpoint = server.serve("steam_api");
    [[nodiscard]] ScopedEnvironment serve(const std::string& endpointName) const;

private:
    httplib::Server server_;
    std::map<std::string, std::shared_ptr<Handler>> routes_;  // by method and path
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// A loopback port that accepts connections and closes each at once, before any reply; optionally
// writes fixed bytes first (a reply of its own making).
class HangUpServer {
public:
    explicit HangUpServer(std::string bytesBeforeClosing = {});
    ~HangUpServer();
    HangUpServer(const HangUpServer&) = delete;
    HangUpServer& operator=(const HangUpServer&) = delete;
    std::string url(const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A loopback port that takes every connection and its request and never answers, as a store
// service that has stopped answering does: each connection stays open, unanswered, until the
// server goes. Counts the requests it has taken.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string baseUrl() const;
    // Points the client endpoint of that name (QUARN_ENDPOINT_<NAME>) at this server while the
    // result lives.
    [[nodiscard]] ScopedEnvironment serve(const std::string& endpointName) const;
    // The first line of each request taken so far ("HEAD /steam/apps/10/... HTTP/1.1").
    std::vector<std::string> requests() const;
    // Waits until it has taken at least `count` requests whose first line begins with `start` (any
    // request when empty), at most 20 s; false when it has not.
    bool waitForRequests(size_t count, const std::string& start = "");

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qn::test
