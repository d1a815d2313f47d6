#pragma once
// Test support, included by tests only: small loopback servers that misbehave on purpose, and a
// way to run a cpp-httplib server on a thread for the length of a test.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

namespace qn::test {

// For a server thread of a test (and the threads it starts): a write to a client that has gone gets
// EPIPE instead of SIGPIPE, as the program's own sends do. Servers that write through write(2),
// such as OpenSSL's server side, need it; the client under test keeps the default.
inline void serverThreadIgnoresBrokenPipes() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Accepts connections on 127.0.0.1 (an ephemeral port unless one is named) and hands each, on the
// server's thread, to a handler. Ends when the object goes: the listener is shut down, the open
// connection too.
class RawServer {
public:
    using Handler = std::function<void(platform::Socket&)>;

    explicit RawServer(Handler handler, uint16_t port = 0) : handler_(std::move(handler)) {
        listener_ = platform::listenTcp("127.0.0.1", port, 8);
        if (!listener_.valid()) return;
        port_ = platform::localAddress(listener_).port;
        thread_ = std::thread([this] {
            serverThreadIgnoresBrokenPipes();
            for (;;) {
                platform::Socket connection = platform::acceptTcp(listener_);
                if (!connection.valid() || stopping_) return;
                setCurrent(connection.descriptor());
                handler_(connection);
                setCurrent(-1);  // before the connection closes, so the destructor never touches a closed one
            }
        });
    }
    ~RawServer() {
        stopping_ = true;
        listener_.shutdown();
        {
            std::lock_guard<std::mutex> lock(currentLock_);
            if (current_ >= 0) platform::Socket(dup(current_)).shutdown();
        }
        if (thread_.joinable()) thread_.join();
    }
    bool valid() const { return listener_.valid(); }
    uint16_t port() const { return port_; }

private:
    Handler handler_;
    platform::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    void setCurrent(int descriptor) {
        std::lock_guard<std::mutex> lock(currentLock_);
        current_ = descriptor;
    }
    std::mutex currentLock_;
    int current_ = -1;
    std::thread thread_;
};

// Reads from a connection until the text holds marker (or the peer stops); what was read.
inline std::string readUntil(platform::Socket& socket, const std::string& marker, int timeoutMs = 5000) {
    std::string text;
    char buffer[4096];
    while (text.find(marker) == std::string::npos) {
        if (!platform::waitReadable(socket, timeoutMs)) break;
        const long n = platform::receiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A server (cpp-httplib's, or one like it) on 127.0.0.1 for one test, served from its own thread.
template <typename Server>
class Running {
public:
    explicit Running(Server& server) : server_(server) {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] {
            test::serverThreadIgnoresBrokenPipes();  // and so do the worker threads it starts
            server_.listen_after_bind();
        });
        while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
    }
    ~Running() {
        server_.stop();
        thread_.join();
    }
    uint16_t port() const { return static_cast<uint16_t>(port_); }

private:
    Server& server_;
    int port_;
    std::thread thread_;
};

// Reads from a connection until at least count bytes came (or the peer stops); what was read.
inline std::string readAtLeast(platform::Socket& socket, size_t count, int timeoutMs = 5000) {
    std::string text;
    char buffer[4096];
    while (text.size() < count) {
        if (!platform::waitReadable(socket, timeoutMs)) break;
        const long n = platform::receiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace qn::test
