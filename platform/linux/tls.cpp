/*
 * Runs a TLS client over an already connected socket, with OpenSSL reading and writing through a
 * small BIO of its own. connect takes the socket over, makes it non-blocking, sets up the
 * certificate and name checks and drives the handshake. After that read and writeAll work alike:
 * one OpenSSL call under the shared mutex, then, if it would block, a poll with the mutex
 * released, and another try. One thread can therefore wait for data while another sends.
 */
#include "platform/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace qn::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The socket BIO of OpenSSL writes with write(), which raises SIGPIPE on a connection the peer
// closed; this one sends with MSG_NOSIGNAL, like every other send of the program.
int bioWrite(BIO* bio, const char* data, int size) {
    const int fd = *static_cast<int*>(BIO_get_data(bio));
    // Flags left from an earlier call would make a real failure look like a wait.
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    // With this flag SSL_get_error reports SSL_ERROR_WANT_WRITE and the caller polls; without it,
    // a full send buffer would count as a broken connection.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int size) {
    const int fd = *static_cast<int*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do n = ::recv(fd, data, static_cast<size_t>(size), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) {
    // OpenSSL flushes during the handshake and takes 0 as failure. Nothing is buffered here, so a
    // flush has succeeded at once.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO not marked as initialised; connect attaches
    // the descriptor afterwards.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketMethod() {
    // Built once and kept for the life of the process; BIOs made from it may outlive any caller.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quarn socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

bool isAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

int remainingMs(Clock::time_point deadline) {
    // Rounds down, so 0.9 ms left is already 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

struct TlsClient::State {
    Socket socket;
    int fd = -1;  // the BIO's copy of the descriptor
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    std::mutex mutex;  // OpenSSL allows one call on a connection at a time

    // SSL_free also frees the BIO. The socket member is destroyed after this body, so the
    // descriptor outlasts both.
    ~State() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }

    // Waits for the socket to be ready as OpenSSL asked (error code of SSL_get_error). Sleeps in
    // pieces so that a wake-up lost between two threads' calls costs at most one piece.
    bool wait(int sslError, Clock::time_point deadline, bool hasDeadline, int slice = 250) {
        // The direction comes from OpenSSL, not from the caller: a read may have to wait for
        // sending, and a write for receiving.
        const short events = sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        if (hasDeadline) {
            const int left = remainingMs(deadline);
            if (left == 0) return false;
            // With 120 ms left, a slice of 250 becomes 120, so the last sleep does not overrun the
            // deadline.
            if (left < slice) slice = left;
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, slice);
        // True does not promise readiness: a slice that ran out or a signal also gives true, and
        // the caller's next try finds out.
        if (ready < 0 && errno != EINTR) return false;
        // A shut-down socket reports hang-up; the next call then fails for good.
        return true;
    }
};

TlsClient::TlsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsClient::~TlsClient() = default;

std::unique_ptr<TlsClient> TlsClient::connect(Socket socket, const std::string& hostName, int timeoutMs,
                                              std::string* error, const std::atomic<bool>* cancelled) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        // The error queue belongs to the thread; leftovers could mislead SSL_get_error on its next
        // connection.
        ERR_clear_error();
        return std::unique_ptr<TlsClient>();
    };
    auto state = std::make_unique<State>();
    state->fd = socket.descriptor();
    state->socket = std::move(socket);
    const int flags = fcntl(state->fd, F_GETFL);
    // On a blocking socket, OpenSSL would sleep inside recv or send, past the deadline and holding
    // the mutex.
    if (state->fd < 0 || flags < 0 || fcntl(state->fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("no connection");

    // A fresh context per connection reads the trusted CAs as they are now.
    state->context = SSL_CTX_new(TLS_client_method());
    if (!state->context) return fail("secure connection unavailable");
    SSL_CTX_set_min_proto_version(state->context, TLS1_2_VERSION);
    // A peer that closes without the closing alert has closed the connection, as with plain TCP.
    SSL_CTX_set_options(state->context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(state->context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(state->context) != 1) return fail("no trusted certificates");
    state->ssl = SSL_new(state->context);
    if (!state->ssl) return fail("secure connection unavailable");
    SSL_set_mode(state->ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // An address is matched against the certificate's IP entries and not sent as server name,
    // which TLS reserves for host names.
    if (isAddress(hostName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state->ssl), hostName.c_str());
    } else {
        SSL_set_tlsext_host_name(state->ssl, hostName.c_str());
        // A certificate for *.example.org still matches, one for w*.example.org does not.
        SSL_set_hostflags(state->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(state->ssl, hostName.c_str()) != 1) return fail("bad host name");
    }
    BIO* bio = BIO_new(socketMethod());
    if (!bio) return fail("secure connection unavailable");
    // The BIO keeps this pointer. State lives on the heap and only its unique_ptr moves, so the
    // address holds.
    BIO_set_data(bio, &state->fd);
    SSL_set_bio(state->ssl, bio, bio);
    SSL_set_connect_state(state->ssl);

    // One deadline for the whole handshake. Unlike in read and writeAll, a timeout of 0 does not
    // mean unlimited here.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int rc = SSL_do_handshake(state->ssl);
        if (rc == 1) break;
        const int sslError = SSL_get_error(state->ssl, rc);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            if (cancelled && cancelled->load()) return fail("cancelled");
            if (remainingMs(deadline) == 0 || !state->wait(sslError, deadline, true, cancelled ? 50 : 250))
                return fail("timed out");
            continue;
        }
        // The result stays X509_V_OK when something other than the certificate failed, hence the
        // general message at the end.
        const long verify = SSL_get_verify_result(state->ssl);
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            return fail("certificate is not for " + hostName);
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
            return fail("certificate out of date for " + hostName);
        if (verify != X509_V_OK) return fail("certificate not trusted for " + hostName);
        return fail("secure connection to " + hostName + " failed");
    }
    return std::unique_ptr<TlsClient>(new TlsClient(std::move(state)));
}

long TlsClient::read(void* buffer, size_t capacity, int timeoutMs, const std::atomic<bool>* cancelled) {
    State& s = *state_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int size = capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity);
    for (;;) {
        int sslError;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            const int n = SSL_read(s.ssl, buffer, size);
            if (n > 0) return n;
            // Must follow its SSL_read on the same thread and under the same lock, since it judges
            // by the state that call left.
            sslError = SSL_get_error(s.ssl, n);
            ERR_clear_error();
        }
        // 0 means the peer ended the stream; timeout, cancellation and failure all give -1.
        if (sslError == SSL_ERROR_ZERO_RETURN) return 0;
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) return -1;
        if (cancelled && cancelled->load()) return -1;
        // A timeout of 0 or less waits without limit. With a cancel flag the slices shrink to 50
        // ms, so it is noticed soon.
        if (!s.wait(sslError, deadline, timeoutMs > 0, cancelled ? 50 : 250)) return -1;
    }
}

bool TlsClient::writeAll(const void* data, size_t size, int timeoutMs) {
    State& s = *state_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // SSL_write takes an int: 2.5 GiB goes out as 1, 1 and 0.5 GiB. After a wait, p and size
        // are unchanged, so the same piece is offered again, as OpenSSL requires.
        const int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        int sslError;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            const int n = SSL_write(s.ssl, p, piece);
            if (n > 0) {
                p += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            sslError = SSL_get_error(s.ssl, n);
            ERR_clear_error();
        }
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) return false;
        // On false, part of the data may already have been sent.
        if (!s.wait(sslError, deadline, timeoutMs > 0)) return false;
    }
    return true;
}

// Takes no mutex and sends no closing alert.
void TlsClient::shutdown() { state_->socket.shutdown(); }

}  // namespace qn::platform
