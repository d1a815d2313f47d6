#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <mutex>
#include <netinet/ip_icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/mutex.h"

namespace qn::platform {

namespace {

sockaddr_in toSockaddr(const std::string& ip, uint16_t port, bool* ok) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (ip.empty()) {
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        *ok = true;
    } else {
        *ok = inet_pton(AF_INET, ip.c_str(), &a.sin_addr) == 1;
    }
    return a;
}

SocketAddress fromSockaddr(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return {text, ntohs(a.sin_port)};
}

void setError(int* error, int value) {
    if (error) *error = value;
}

bool setTimeout(int fd, int option, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Waits for a non-blocking connect: >0 done (check SO_ERROR), 0 timed out, -1 poll failed, -2
// cancelled. Without a cancel flag it waits in one piece; with one it looks at the flag every 50 ms.
int waitConnected(int fd, int timeoutMs, const std::atomic<bool>* cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cancelled && cancelled->load()) return -2;
        int slice = timeoutMs < 0 ? -1 : timeoutMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return 0;
            slice = static_cast<int>(left);
        }
        if (cancelled && (slice < 0 || slice > 50)) slice = 50;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, slice);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0) return ready;
    }
}

// One datagram in one piece, with room for the IP_PKTINFO entry that names the local address it
// arrived at or leaves from, or for the IP_RECVERR entry of an answer to one sent. Built in
// place: the header points into the record.
struct PacketInfoMessage {
    PacketInfoMessage(void* data, size_t size) : piece{data, size} {
        header.msg_name = &address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &piece;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    PacketInfoMessage(const PacketInfoMessage&) = delete;
    PacketInfoMessage& operator=(const PacketInfoMessage&) = delete;

    sockaddr_in address{};
    iovec piece;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) +
                                  CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in))] = {};
    msghdr header{};
};

// Two descriptors of the process held back for the moment it has no other: with them, a listener
// that cannot take a connection for want of descriptors still takes the waiting ones and closes
// them at once, so their peers hear so rather than wait, and the queue does not stay full. The
// first is given up to take a connection; the second, duplicated onto the connection's descriptor,
// closes the connection and keeps its place in the same step, so that no other thread takes it
// meanwhile. Made with the first listener and kept for the process; the listeners' accepting
// threads use them in turn.
Mutex reserveMutex;
int reserve[2] QN_GUARDED_BY(reserveMutex) = {-1, -1};

void keepReserveLocked() QN_REQUIRES(reserveMutex) {
    for (int& descriptor : reserve) {
        if (descriptor < 0) descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

bool connectionWaits(int listener) {
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// The connections waiting on the (non-blocking) listener are taken with the reserve and closed,
// until none waits or there are descriptors again: the connection taken then is the caller's to
// serve (invalid when there is none).
Socket turnAwayWaiting(int listener, SocketAddress* peer) {
    MutexLock lock(reserveMutex);
    keepReserveLocked();  // what an earlier turn could not take back
    // Bounded: connections that keep coming wait for the next turn.
    for (int i = 0; i < 256 && reserve[0] >= 0 && reserve[1] >= 0 && connectionWaits(listener); ++i) {
        ::close(reserve[0]);
        reserve[0] = -1;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const int taken = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        if (taken < 0) break;
        const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (spare >= 0) {  // there are descriptors again
            reserve[0] = spare;
            if (peer) *peer = fromSockaddr(a);
            return Socket(taken);
        }
        if (::dup3(reserve[1], taken, O_CLOEXEC) < 0) {
            ::close(taken);
            break;
        }
        reserve[0] = taken;
    }
    keepReserveLocked();
    return {};
}

// Between two tries of a listener that could take nothing. False, at once, when the listener was
// shut down or closed meanwhile: out of descriptors, accept fails before it would say so.
bool pauseAccepting(int listener) {
    constexpr int kRetryPauseMs = 100;
    pollfd p{listener, 0, 0};  // a listener reports hang-up only once shut down, whatever is asked
    int ready = 0;
    while ((ready = ::poll(&p, 1, kRetryPauseMs)) < 0 && errno == EINTR) {
    }
    return ready <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string socketErrorText(int errorNumber) {
    char buffer[256] = {};
    return strerror_r(errorNumber, buffer, sizeof buffer);
}

Socket listenTcp(const std::string& address, uint16_t port, int backlog, int* error) {
    bool ok = false;
    sockaddr_in a = toSockaddr(address == "0.0.0.0" ? "" : address, port, &ok);
    if (!ok) {
        setError(error, EINVAL);
        return {};
    }
    // Non-blocking: acceptTcp waits for a connection before it takes one, so that no descriptor is
    // held while it waits.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) {
        setError(error, errno);
        return {};
    }
    int one = 1;
    setsockopt(s.descriptor(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(s.descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(s.descriptor(), backlog) != 0) {
        setError(error, errno);
        return {};
    }
    {
        MutexLock lock(reserveMutex);
        keepReserveLocked();
    }
    setError(error, 0);
    return s;
}

Socket acceptTcp(const Socket& listener, SocketAddress* peer) {
    for (;;) {
        pollfd p{listener.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return {};  // shut down or closed
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int fd = ::accept4(listener.descriptor(), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer) *peer = fromSockaddr(a);
            return Socket(fd);
        }
        switch (errno) {
            // The listener was shut down or closed, or is none.
            case EBADF:
            case EINVAL:
            case ENOTSOCK:
            case EOPNOTSUPP:
            case EFAULT:
                return {};
            // The connection failed before it was taken (reset, or its network went away): not
            // the listener's failure.
            case EAGAIN:  // taken back by its peer meanwhile
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
            case ENETDOWN:
            case ENETUNREACH:
            case EHOSTDOWN:
            case EHOSTUNREACH:
            case ENONET:
            case ENOPROTOOPT:
                continue;
            // Out of descriptors or memory: the waiting connections are closed rather than left to
            // wait, and taking them goes on after a pause, once some are free again.
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                if (Socket served = turnAwayWaiting(listener.descriptor(), peer); served.valid()) return served;
                if (!pauseAccepting(listener.descriptor())) return {};
                continue;
            // Anything else may pass as well: tried again after the pause.
            default:
                if (!pauseAccepting(listener.descriptor())) return {};
                continue;
        }
    }
}

Socket connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* error) {
    return connectTcp(host, port, timeoutMs, error, nullptr);
}

Socket connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* error,
                  const std::atomic<bool>* cancelled) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        setError(error, EHOSTUNREACH);
        return {};
    }
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
        if (!s.valid()) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(s.descriptor(), ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const int ready = waitConnected(s.descriptor(), timeoutMs, cancelled);
            if (ready == 0 || ready == -2) {
                lastError = ready == 0 ? ETIMEDOUT : ECANCELED;
                if (ready == -2) break;
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(s.descriptor(), SOL_SOCKET, SO_ERROR, &soError, &len);
            rc = (ready > 0 && soError == 0) ? 0 : -1;
            errno = soError ? soError : errno;
        }
        if (rc != 0) {
            lastError = errno;
            continue;
        }
        int flags = fcntl(s.descriptor(), F_GETFL);
        fcntl(s.descriptor(), F_SETFL, flags & ~O_NONBLOCK);
        freeaddrinfo(found);
        setError(error, 0);
        return s;
    }
    freeaddrinfo(found);
    setError(error, lastError);
    return {};
}

bool resolveIpv4(const std::string& host, uint16_t port, SocketAddress& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out = fromSockaddr(*reinterpret_cast<const sockaddr_in*>(found->ai_addr));
    out.port = port;
    freeaddrinfo(found);
    return true;
}

Socket bindUdp(const std::string& address, uint16_t port, int* error) {
    bool ok = false;
    sockaddr_in a = toSockaddr(address == "0.0.0.0" ? "" : address, port, &ok);
    if (!ok) {
        setError(error, EINVAL);
        return {};
    }
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid() || bind(s.descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        setError(error, errno);
        return {};
    }
    setError(error, 0);
    return s;
}

Socket connectUdp(const std::string& host, uint16_t port, int* error) {
    SocketAddress to;
    bool ok = false;
    sockaddr_in a{};
    if (resolveIpv4(host, port, to)) a = toSockaddr(to.ip, port, &ok);
    if (!ok) {
        setError(error, EHOSTUNREACH);
        return {};
    }
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid() || ::connect(s.descriptor(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        setError(error, errno);
        return {};
    }
    setError(error, 0);
    return s;
}

bool sendDatagram(const Socket& socket, const void* data, size_t size) {
    for (;;) {
        ssize_t n = ::send(socket.descriptor(), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(size);
    }
}

long receiveDatagram(const Socket& socket, void* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(socket.descriptor(), buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ECONNREFUSED) return 0;
        return static_cast<long>(n);
    }
}

namespace {

// An error a socket that keeps "unreachable" answers (reportUnreachable) reports once at its next
// call, for an earlier datagram to someone else: no failure of the datagram being sent.
bool reportedForEarlierDatagram(int error) {
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN ||
           error == ENOPROTOOPT || error == EPROTO || error == EACCES;
}

// Sends one datagram; once more when the first try only reported an answer to an earlier one.
template <typename Send>
bool sendOnce(Send send, size_t size) {
    for (int tries = 0; tries < 3; ++tries) {
        const ssize_t n = send();
        if (n == static_cast<ssize_t>(size)) return true;
        if (n >= 0 || (errno != EINTR && !reportedForEarlierDatagram(errno))) return false;
    }
    return false;
}

}  // namespace

bool sendTo(const Socket& socket, const void* data, size_t size, const SocketAddress& to) {
    bool ok = false;
    sockaddr_in a = toSockaddr(to.ip, to.port, &ok);
    if (!ok || to.ip.empty()) return false;
    return sendOnce([&] {
        return ::sendto(socket.descriptor(), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }, size);
}

bool sendTo(const Socket& socket, const void* data, size_t size, const SocketAddress& to, const std::string& fromIp) {
    bool ok = false;
    PacketInfoMessage message(const_cast<void*>(data), size);
    message.address = toSockaddr(to.ip, to.port, &ok);
    in_pktinfo info{};
    if (!ok || to.ip.empty()) return false;
    if (fromIp.empty()) {
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    } else {
        if (inet_pton(AF_INET, fromIp.c_str(), &info.ipi_spec_dst) != 1) return false;
        cmsghdr* entry = CMSG_FIRSTHDR(&message.header);
        entry->cmsg_level = IPPROTO_IP;
        entry->cmsg_type = IP_PKTINFO;
        entry->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        std::memcpy(CMSG_DATA(entry), &info, sizeof info);
        message.header.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));  // that entry alone
    }
    return sendOnce([&] { return ::sendmsg(socket.descriptor(), &message.header, MSG_NOSIGNAL | MSG_DONTWAIT); },
                    size);
}

long receiveFrom(const Socket& socket, void* buffer, size_t capacity, SocketAddress* from) {
    return receiveFrom(socket, buffer, capacity, from, nullptr);
}

long receiveFrom(const Socket& socket, void* buffer, size_t capacity, SocketAddress* from, std::string* arrivedAt) {
    for (;;) {
        PacketInfoMessage message(buffer, capacity);
        const ssize_t n = ::recvmsg(socket.descriptor(), &message.header, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 && from) *from = fromSockaddr(message.address);
        if (arrivedAt) {
            arrivedAt->clear();
            for (cmsghdr* h = CMSG_FIRSTHDR(&message.header); n >= 0 && h; h = CMSG_NXTHDR(&message.header, h)) {
                if (h->cmsg_level != IPPROTO_IP || h->cmsg_type != IP_PKTINFO) continue;
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(h), sizeof info);
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &info.ipi_spec_dst, text, sizeof text);
                *arrivedAt = text;
            }
        }
        return static_cast<long>(n);
    }
}

bool reportArrivalAddress(const Socket& socket) {
    int on = 1;
    return setsockopt(socket.descriptor(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

bool reportUnreachable(const Socket& socket) {
    int on = 1;
    return setsockopt(socket.descriptor(), IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

std::vector<Unreachable> takeUnreachable(const Socket& socket, size_t most) {
    std::vector<Unreachable> unreachable;
    for (size_t read = 0; read < most;) {
        uint8_t data[64];
        PacketInfoMessage message(data, sizeof data);
        msghdr& header = message.header;
        const ssize_t n = ::recvmsg(socket.descriptor(), &header, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ++read;
        for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry)) {
            if (entry->cmsg_level != IPPROTO_IP || entry->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(entry), sizeof error);
            // The address is that of the datagram that was refused: where it went. The sender of
            // the answer follows the error.
            if (error.ee_origin == SO_EE_ORIGIN_ICMP && error.ee_type == ICMP_DEST_UNREACH &&
                error.ee_code == ICMP_PORT_UNREACH && header.msg_namelen >= sizeof message.address) {
                Unreachable answer{fromSockaddr(message.address), ""};
                if (entry->cmsg_len >= CMSG_LEN(sizeof error + sizeof(sockaddr_in))) {
                    sockaddr_in offender{};
                    std::memcpy(&offender, CMSG_DATA(entry) + sizeof error, sizeof offender);
                    if (offender.sin_family == AF_INET) answer.reportedBy = fromSockaddr(offender).ip;
                }
                unreachable.push_back(answer);
            }
        }
    }
    return unreachable;
}

bool sendAll(const Socket& socket, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(socket.descriptor(), p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long receiveSome(const Socket& socket, void* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = ::recv(socket.descriptor(), buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

bool setSendTimeout(const Socket& socket, int milliseconds) {
    return setTimeout(socket.descriptor(), SO_SNDTIMEO, milliseconds);
}

bool setUnacknowledgedTimeout(const Socket& socket, int milliseconds) {
    const auto value = static_cast<unsigned>(milliseconds);
    return setsockopt(socket.descriptor(), IPPROTO_TCP, TCP_USER_TIMEOUT, &value, sizeof value) == 0;
}

std::optional<int64_t> sinceAcknowledgedMs(const Socket& socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(socket.descriptor(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_last_ack_recv) + sizeof info.tcpi_last_ack_recv) {
        return std::nullopt;
    }
    return static_cast<int64_t>(info.tcpi_last_ack_recv);
}

bool setReceiveTimeout(const Socket& socket, int milliseconds) {
    return setTimeout(socket.descriptor(), SO_RCVTIMEO, milliseconds);
}

bool setReceiveBufferSize(const Socket& socket, int bytes) {
    return setsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool setSendBufferSize(const Socket& socket, int bytes) {
    return setsockopt(socket.descriptor(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool setNoDelay(const Socket& socket, bool on) {
    int value = on ? 1 : 0;
    return setsockopt(socket.descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool waitReadable(const Socket& socket, int timeoutMs) { return waitDescriptor(socket.descriptor(), false, timeoutMs); }

bool waitDescriptor(int descriptor, bool forWriting, int timeoutMs) {
    pollfd p{descriptor, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
        int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

std::vector<bool> waitReadable(const std::vector<const Socket*>& sockets, int timeoutMs) {
    std::vector<pollfd> watched;
    watched.reserve(sockets.size());
    for (const Socket* socket : sockets) watched.push_back({socket->descriptor(), POLLIN, 0});
    std::vector<bool> readable(sockets.size(), false);
    int ready = 0;
    while ((ready = poll(watched.data(), watched.size(), timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return readable;
    for (size_t i = 0; i < watched.size(); ++i) readable[i] = watched[i].revents != 0;
    return readable;
}

bool socketPair(Socket& one, Socket& other) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    one = Socket(ends[0]);
    other = Socket(ends[1]);
    return true;
}

void shutdownDescriptor(int descriptor) {
    if (descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
}

SocketAddress localAddress(const Socket& socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(socket.descriptor(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return fromSockaddr(a);
}

SocketAddress peerAddress(const Socket& socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(socket.descriptor(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return fromSockaddr(a);
}

}  // namespace qn::platform
