#pragma once
// Test support: the accepting half of a loopback server. It listens on 127.0.0.1 (an ephemeral
// port) and serves each connection it takes on a thread of its own, until it stops: then the
// listener and every connection it took (and each socket handed to keepUntilStop) are shut down
// and the threads joined.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/guest/test_support/test_servers.h"

namespace qn::test {

class LoopbackAcceptor {
public:
    using Serve = std::function<void(platform::Socket& connection)>;

    explicit LoopbackAcceptor(Serve serve) : serve_(std::move(serve)) {
        listener_ = platform::listenTcp("127.0.0.1", 0, 16);
        if (!listener_.valid()) return;
        port_ = platform::localAddress(listener_).port;
        thread_ = std::thread([this] {
            serverThreadIgnoresBrokenPipes();
            for (;;) {
                auto connection = std::make_shared<platform::Socket>(platform::acceptTcp(listener_));
                if (!connection->valid() || stopping_) return;
                ++accepted_;
                MutexLock lock(mutex_);
                open_.push_back(connection);
                served_.emplace_back([this, connection] {
                    serverThreadIgnoresBrokenPipes();
                    serve_(*connection);
                });
            }
        });
    }
    ~LoopbackAcceptor() { stop(); }
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    // The owner calls it first in its own destructor, while what `serve` uses still stands.
    void stop() {
        if (stopping_.exchange(true)) return;
        listener_.shutdown();
        if (thread_.joinable()) thread_.join();
        std::vector<std::thread> served;
        {
            MutexLock lock(mutex_);
            for (const auto& socket : open_) socket->shutdown();
            served.swap(served_);
        }
        for (std::thread& thread : served) thread.join();
    }

    bool valid() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    bool stopping() const { return stopping_; }
    int accepted() const { return accepted_; }
    // A socket a connection's service opened (to the server behind a proxy): shut down at the stop
    // too, or at once when the stop has begun.
    void keepUntilStop(std::shared_ptr<platform::Socket> socket) {
        MutexLock lock(mutex_);
        if (stopping_) socket->shutdown();
        open_.push_back(std::move(socket));
    }

private:
    Serve serve_;
    platform::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
    Mutex mutex_;
    std::vector<std::shared_ptr<platform::Socket>> open_ QN_GUARDED_BY(mutex_);
    std::vector<std::thread> served_ QN_GUARDED_BY(mutex_);
};

}  // namespace qn::test
