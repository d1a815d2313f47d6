#pragma once
// Test support: a stand-in for the network connector's secure tunnel. It takes TLS connections on
// 127.0.0.1 with a test certificate and passes the bytes inside to and from a plain local port, as
// the tunnel passes a guest's traffic to the relay.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "streaming/guest/test_support/test_certificates.h"
#include "streaming/guest/test_support/test_servers.h"

namespace qn::test {

class TlsProxy {
public:
    TlsProxy(const TestCertificates& certificates, uint16_t target) : target_(target) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr ||
            SSL_CTX_use_certificate_file(context_, certificates.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, certificates.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            return;
        }
        listener_ = platform::listenTcp("127.0.0.1", 0, 16);
        if (!listener_.valid()) return;
        port_ = platform::localAddress(listener_).port;
        acceptor_ = std::thread([this] {
            serverThreadIgnoresBrokenPipes();
            for (;;) {
                platform::Socket client = platform::acceptTcp(listener_);
                if (!client.valid() || stopping_) return;
                ++accepted_;
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.emplace_back([this, c = std::move(client)]() mutable { serve(c); });
            }
        });
    }
    ~TlsProxy() {
        stopping_ = true;
        listener_.shutdown();
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : connections_) t.join();
        if (context_ != nullptr) SSL_CTX_free(context_);
    }

    bool valid() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    int handshakes() const { return handshakes_; }  // connections whose TLS handshake completed

private:
    void serve(platform::Socket& client) {
        serverThreadIgnoresBrokenPipes();
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, client.descriptor());
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
        ++handshakes_;
        platform::Socket relay = platform::connectTcp("127.0.0.1", target_, 5000);
        std::vector<char> buffer(65536);
        while (relay.valid() && !stopping_) {
            pollfd fds[2] = {{client.descriptor(), POLLIN, 0}, {relay.descriptor(), POLLIN, 0}};
            if (SSL_pending(ssl) == 0 && ::poll(fds, 2, 200) <= 0) continue;
            if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
                const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                if (n <= 0) break;
                if (!platform::sendAll(relay, buffer.data(), static_cast<size_t>(n))) break;
            }
            if (fds[1].revents != 0) {
                const long n = platform::receiveSome(relay, buffer.data(), buffer.size());
                if (n <= 0 || SSL_write(ssl, buffer.data(), static_cast<int>(n)) <= 0) break;
            }
        }
        ERR_clear_error();
        SSL_free(ssl);
        client.shutdown();
    }

    uint16_t target_;
    SSL_CTX* context_ = nullptr;
    platform::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0}, handshakes_{0};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace qn::test
