#pragma once
// TCP and UDP sockets for the streaming host, its relay and the guest. A Socket owns its
// descriptor; shutdown() wakes a thread blocked in accept or recv on it, so the owner of a
// thread can end it without closing a descriptor still in use. Sends never raise SIGPIPE.
// Addresses are IPv4 dotted text ("127.0.0.1"); ports are host order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

struct SocketAddress {
    std::string ip;  // dotted IPv4 text
    uint16_t port = 0;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int descriptor) : fd_(descriptor) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Ends sends and receives in both directions: blocked calls on other threads return.
    void shutdown();
    void close();

private:
    int fd_ = -1;
};

// The text of the last socket error number (strerror), for messages.
std::string socketErrorText(int errorNumber);

// A listening TCP socket on address:port (address "" or "0.0.0.0" = every interface), with
// SO_REUSEADDR so a restart is not blocked by connections in TIME_WAIT, non-blocking: connections
// are taken with acceptTcp. Invalid on failure, with the error number in *error.
Socket listenTcp(const std::string& address, uint16_t port, int backlog, int* error = nullptr);
// Waits for a connection (holding no descriptor meanwhile); invalid only once the listener was
// shut down or closed. Connections that fail before they are taken are passed over. While the
// process is out of descriptors (or memory) the waiting connections are closed at once, with
// descriptors kept in reserve for it since the first listener, and taking them goes on after a
// short pause, once there are some again.
Socket acceptTcp(const Socket& listener, SocketAddress* peer = nullptr);
// Connects to host:port (a name or dotted address), giving up after timeoutMs. Invalid on
// failure, with the error number in *error (ETIMEDOUT when the time ran out).
Socket connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* error = nullptr);
// The same, giving up early (error ECANCELED) once *cancelled turns true: a user who leaves while a
// connection is still being made need not wait for the time-out.
Socket connectTcp(const std::string& host, uint16_t port, int timeoutMs, int* error,
                  const std::atomic<bool>* cancelled);
// The first IPv4 address of a host name or dotted address; false when it does not resolve.
bool resolveIpv4(const std::string& host, uint16_t port, SocketAddress& out);

// A UDP socket bound to address:port (port 0 = any free port).
Socket bindUdp(const std::string& address, uint16_t port, int* error = nullptr);
// A UDP socket connected to host:port (a name or dotted address; its first IPv4 address), so that
// plain sends go to that peer and only its datagrams come in. Invalid on failure, with the error
// number in *error.
Socket connectUdp(const std::string& host, uint16_t port, int* error = nullptr);
// One datagram to the connected peer; false when it could not be handed to the network (a refusal
// reported for an earlier datagram included: datagrams may be lost).
bool sendDatagram(const Socket& socket, const void* data, size_t size);
// One datagram from the connected peer into buffer: its size (cut to capacity), -1 on failure or
// shutdown. A refusal reported for an earlier send (the peer's port was not open yet) is no
// failure of this socket: it reads as an empty datagram, 0.
long receiveDatagram(const Socket& socket, void* buffer, size_t capacity);
// One datagram; false when it could not be handed to the network.
bool sendTo(const Socket& socket, const void* data, size_t size, const SocketAddress& to);
// The same sent from one of this machine's addresses (dotted IPv4; empty lets the system choose),
// without waiting: a datagram the socket has no room for now is lost, as a datagram may be.
// A socket bound to every address answers from the address a datagram arrived at this way: a peer
// that reached a second address of the machine expects the answer from there.
bool sendTo(const Socket& socket, const void* data, size_t size, const SocketAddress& to, const std::string& fromIp);
// One datagram into buffer; -1 on failure or shutdown, else its size (cut to capacity).
long receiveFrom(const Socket& socket, void* buffer, size_t capacity, SocketAddress* from);
// The same, also giving the local address the datagram arrived at once reportArrivalAddress was
// asked of the socket (empty otherwise).
long receiveFrom(const Socket& socket, void* buffer, size_t capacity, SocketAddress* from, std::string* arrivedAt);
// Makes receiveFrom tell the local address each datagram arrived at.
bool reportArrivalAddress(const Socket& socket);
// Makes an unbound-peer UDP socket keep the "port unreachable" answers (ICMP) that its datagrams
// get, for takeUnreachable: a peer whose port is closed said so. A receive may then end early
// without a datagram (-1) when such an answer arrives; sendTo is not disturbed by them.
bool reportUnreachable(const Socket& socket);
// One "port unreachable" answer: where the refused datagram went, and who said so (the ICMP
// message's sender). Anyone on the network can send such an answer about any address; only the
// machine the datagram went to answers for itself.
struct Unreachable {
    SocketAddress to;
    std::string reportedBy;  // dotted IPv4; empty when the system did not say
};
// The answers "unreachable" since the last call (at most `most`), without waiting; empty when none
// came or reportUnreachable was not asked of the socket.
std::vector<Unreachable> takeUnreachable(const Socket& socket, size_t most = 64);

// Sends all bytes (looping over short sends); false on failure, time-out or shutdown.
bool sendAll(const Socket& socket, const void* data, size_t size);
// Receives up to capacity bytes: >0 bytes read, 0 the peer closed, -1 failure or time-out.
long receiveSome(const Socket& socket, void* buffer, size_t capacity);

// Per-call time-outs of blocking sends and receives (0 = none).
bool setSendTimeout(const Socket& socket, int milliseconds);
bool setReceiveTimeout(const Socket& socket, int milliseconds);
// A TCP connection whose sent data the peer leaves unacknowledged this long, or whose window it
// keeps shut this long, fails (a blocked send returns): the peer or its network is gone.
bool setUnacknowledgedTimeout(const Socket& socket, int milliseconds);
// Milliseconds since a TCP connection last had an acknowledgement from its peer: one with data on
// its way that hears nothing for long has a network that carries nothing back either, not a slow
// one (a slow one acknowledges what it carries all along). Nothing where the system does not say.
std::optional<int64_t> sinceAcknowledgedMs(const Socket& socket);
bool setReceiveBufferSize(const Socket& socket, int bytes);
bool setSendBufferSize(const Socket& socket, int bytes);
bool setNoDelay(const Socket& socket, bool on);
// Waits until the socket can be read (or was shut down); false on time-out.
bool waitReadable(const Socket& socket, int timeoutMs);
// Waits until one of the sockets can be read (or was shut down), at most timeoutMs (-1: no limit):
// for each, whether it can. One thread watches many connections this way.
std::vector<bool> waitReadable(const std::vector<const Socket*>& sockets, int timeoutMs);
// Two connected stream sockets of this process: a byte sent on one wakes a wait on the other.
// False when the system gives none.
bool socketPair(Socket& one, Socket& other);

// The local and remote ends of a connected socket.
SocketAddress localAddress(const Socket& socket);
SocketAddress peerAddress(const Socket& socket);

// A descriptor that another library owns (a connection the web transport made): waits until it
// can be read (or written, with forWriting), was shut down or the time ran out (false then).
bool waitDescriptor(int descriptor, bool forWriting, int timeoutMs);
// Ends sends and receives on such a descriptor, so waits on other threads return; the owner still
// closes it.
void shutdownDescriptor(int descriptor);

}  // namespace qn::platform
