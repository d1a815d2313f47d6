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

}  // namespace qn::test
