#pragma once
// Test support: a loopback web service standing in for the cover providers. It listens on
// 127.0.0.1 on a port of its own, answers each path with the replies a test scripts for it (in
// turn, the last one repeating), records every request, and can hold replies back so a test
// lines up concurrent callers. serve() points a client's endpoint name at it.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/scoped_environment.h"

namespace qn::test {

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::string target;  // path and query exactly as sent
    std::string body;
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::multimap<std::string, std::string> headers;

    // The first value of the query parameter, "" when absent.
    std::string param(const std::string& name) const;
    // The first value of the header (name in any letter case), "" when absent.
    std::string header(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // More than the body's size: the length announced before the connection drops after the body.
    size_t announcedLength = 0;
    // Waits for release() (or the end of the service) before answering.
    bool hold = false;
    // The body over and over without end (no length), until the client stops reading or the
    // service ends; a gigabyte at most.
    bool endless = false;
    // The body a byte at a time, one every 50 ms, without end (no length): a server that keeps a
    // connection alive with a trickle; ten thousand bytes at most.
    bool trickle = false;
};

Reply jsonReply(const std::string& body, int status = 200);
Reply bytesReply(const std::string& body, const std::string& contentType = "image/png");

class FakeWebService {
public:
    FakeWebService();
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    std::string url(const std::string& pathAndQuery) const;

    // Every request for the path (any method) gets the replies in turn; the last one repeats.
    // Unscripted paths get 404.
    void reply(const std::string& path, std::vector<Reply> replies);
    void reply(const std::string& path, Reply reply) { this->reply(path, std::vector<Reply>{std::move(reply)}); }
    // The reply is made from the request.
    void handle(const std::string& path, std::function<Reply(const RecordedRequest&)> make);
    // Checks every request (of any path) first, as the real service checks its credentials: a
    // reply from the check answers the request in place of the script, which does not advance.
    void guard(std::function<std::optional<Reply>(const RecordedRequest&)> check);

    // Lets held replies go, now and from now on.
    void release();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    // Waits (up to 20 s) until the path has had at least count requests; false when it did not.
    bool waitForRequests(const std::string& path, size_t count) const;
    void forgetRequests();

    // Points the client endpoint of that name (QUARN_ENDPOINT_<NAME>) at this service while the
    // result lives: auto endpoint = service.serve("screenscraper");
    [[nodiscard]] ScopedEnvironment serve(const std::string& endpointName) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
}  // namespace qn::test
