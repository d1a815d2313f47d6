#pragma once
// Test support: a stand-in for the network connector's secure tunnel. It takes TLS connections on
// 127.0.0.1 with a test certificate and passes the bytes inside to and from a plain local port, as
// the tunnel passes a guest's traffic to the relay.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "streaming/guest/test_support/loopback_acceptor.h"
#include "streaming/guest/test_support/test_certificates.h"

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
        acceptor_ = std::make_unique<LoopbackAcceptor>([this](platform::Socket& client) { serve(client); });
    }
    ~TlsProxy() {
        stopping_ = true;
        if (acceptor_) acceptor_->stop();
        if (context_ != nullptr) SSL_CTX_free(context_);
    }

    bool valid() const { return acceptor_ && acceptor_->valid(); }
    uint16_t port() const { return acceptor_ ? acceptor_->port() : 0; }
    int accepted() const { return acceptor_ ? acceptor_->accepted() : 0; }
    int handshakes() const { return handshakes_; }  // connections whose TLS handshake completed

private:
    void serve(platform::Socket& client) {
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
    std::atomic<int> handshakes_{0};
    // The connections' threads ask this rather than read acceptor_, which the constructor stores
    // after the acceptor's thread has started.
    std::atomic<bool> stopping_{false};
    std::unique_ptr<LoopbackAcceptor> acceptor_;  // made once the context stands
};

}  // namespace qn::test
