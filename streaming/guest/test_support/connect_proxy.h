#pragma once
// Test support, included by tests only: a web proxy on 127.0.0.1 that takes CONNECT requests, as
// the proxies that carry a network's secure traffic do, and passes the bytes of the tunnel to and
// from the named loopback port. It keeps the first line of every request it was asked, so a test
// sees which connections went through it; one that stalls takes the CONNECT and never answers.
#include <poll.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "streaming/guest/test_support/loopback_acceptor.h"
#include "streaming/guest/test_support/test_servers.h"
#include "testing/changes.h"

namespace qn::test {

class ConnectProxy {
public:
    explicit ConnectProxy(bool stalls = false) : stalls_(stalls) {}
    ~ConnectProxy() { acceptor_.stop(); }

    bool valid() const { return acceptor_.valid(); }
    uint16_t port() const { return acceptor_.port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // The first line of each request, in the order they came.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Waits (at most 20 s) until the condition holds, checking it again after each request.
    bool waitUntil(const std::function<bool()>& condition) { return asked_.waitUntil(condition); }
    size_t count(const std::string& firstLine) {
        size_t n = 0;
        for (const std::string& line : requests()) n += line == firstLine ? 1 : 0;
        return n;
    }

private:
    static void answer(platform::Socket& client, const std::string& text) {
        platform::sendAll(client, text.data(), text.size());
    }

    void serve(platform::Socket& client) {
        const std::string head = readUntil(client, "\r\n\r\n");
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(line);
        }
        asked_.changed();
        // "CONNECT host:port HTTP/1.1": the tunnel goes to that port on this machine.
        const size_t colon = line.rfind(':', line.rfind(' '));
        if (line.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) {
            answer(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (stalls_) {
            readUntil(client, "never", 10000);
            return;
        }
        const auto port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
        auto server = std::make_shared<platform::Socket>(platform::connectTcp("127.0.0.1", port, 2000));
        if (!server->valid()) {
            answer(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        acceptor_.keepUntilStop(server);
        answer(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        pollfd ends[2] = {{client.descriptor(), POLLIN, 0}, {server->descriptor(), POLLIN, 0}};
        char buffer[16384];
        while (!acceptor_.stopping() && poll(ends, 2, 1000) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if (ends[i].revents == 0) continue;
                platform::Socket& from = i == 0 ? client : *server;
                platform::Socket& to = i == 0 ? *server : client;
                const long n = platform::receiveSome(from, buffer, sizeof buffer);
                if (n <= 0 || !platform::sendAll(to, buffer, static_cast<size_t>(n))) {
                    server->shutdown();
                    return;
                }
            }
        }
    }

    bool stalls_;
    std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    Changes asked_;
    // Last: it serves only once the rest stands.
    LoopbackAcceptor acceptor_{[this](platform::Socket& client) { serve(client); }};
};

}  // namespace qn::test
