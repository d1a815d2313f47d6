#pragma once
// The running streaming host: its sockets, service threads, pairing and session state, and its
// picture and sound side's own record (media/media_record.h). One exists while the PC is hosting; the
// service threads and every HTTP connection share it, so a connection still finishing after stop
// never touches freed memory.
//
// Locks: stateMutex (pairing, device and stream addresses, session, refused addresses, relay media
// peers, media keys), padsMutex (the pad bus and the pads), relayMutex (the relay pointer),
// stopMutex (the wait for stop), and the media record's media.clientsMutex and
// media.tcpSocketsMutex (media_record.h). Each member says which one guards it.
//
// The order of the streaming host's locks, the one place it is written. Where two are held at once:
// the process-wide host lock (running_host.h) first, then relayMutex, then the relay's clock lock;
// the relay's own `mutex` (relay/relay_record.h) before stateMutex, never the other way round (a guest's end
// lets go of its device in the same step as the relay decides it); media.clientsMutex before a media
// sender's queue lock (media_sender.h), which its writer thread takes alone, and before
// media.tcpSocketsMutex (a new connection is checked against those its right's end shut down). No other two of these
// are held together: stateMutex is let go before padsMutex is taken; a relay guest's send mutex is
// never held with the relay's `mutex` or stateMutex; the relay's stopMutex is held alone. The HTTP
// connections' pool and the PC actions' worker have locks of their own, never held while one of
// these is taken.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/host/connection_pool.h"
#include "streaming/host/host_actions.h"
#include "streaming/host/host_callbacks.h"
#include "streaming/host/media/media_record.h"
#include "streaming/host/pad_bus.h"
#include "streaming/host/refusal_notices.h"
#include "streaming/host/session.h"
#include "streaming/net/media_key.h"

namespace qn::host {

struct Relay;

// The key a receiver of picture and sound was handed over its own TCP connection (the stream
// start answer, a remote co-op welcome), for the control datagrams it sends from `address`
// (media_keys.h).
struct MediaKeyHolder {
    std::string address;  // dotted IPv4
    net::MediaKey key{};
    std::string deviceId;  // a device's stream; empty for a remote co-op guest's connection
    // The receiver speaks it: a datagram with the key came, or it said it would when it was handed
    // the key (media_keys.h).
    bool spoken = false;
    // The device said it sends the key with its input too: input without it is not its own.
    bool keysInput = false;
};

// The address that speaks for a device (device_rights.h) and when it was last heard.
struct HeldAddress {
    std::string address;
    int64_t heardMs = 0;  // steady-clock milliseconds
};

// A pairing request waiting for the user.
struct PendingRequest {
    std::string name;
    std::string address;  // dotted IPv4 of the peer that asked
    int64_t sinceMs = 0;  // steady-clock milliseconds of its latest request
    int64_t heardMs = 0;  // its latest request or status poll from that address
    uint64_t serial = 0;  // which asking it is: a request made anew has a higher one
};

// Why a pairing request stopped waiting, other than by being approved.
enum class RequestEnd { Refused, Dropped, Expired, Cancelled };
struct EndedRequest {
    std::string address;  // that asked
    RequestEnd end = RequestEnd::Refused;
    uint64_t order = 0;  // when it ended: a later end has a higher one
};

// How long a device's address keeps it without a word from there (device_rights.h).
inline constexpr int64_t kAddressQuietMs = 10000;

// A request to the JSON interface (http_connection.h) gets 3 s of silence per receive and 10 s in
// all; its head at most 16 KiB (a device's is a few hundred bytes), its body at most 64 KiB.
inline constexpr net::HttpLimits kHttpRequestLimits{3000, 10000, 16384, 65536};
// The places of its connections: room for every address of a network to send its requests at its
// share, so that strangers cannot take a device's place however many they are.
inline constexpr ConnectionShares kHttpConnectionShares{{560, 2, 4}, {32, 8, 4}};

struct Host : std::enable_shared_from_this<Host> {
    // What serves each connection of the JSON interface (start gives serveHttpConnection); a host
    // made without it, as some tests make one, closes them unanswered.
    using HttpServer = std::function<void(Host&, ConnectionPool::Connection&)>;
    explicit Host(HttpServer serveHttp = nullptr);

    HostCallbacks callbacks;  // set before the threads start, read-only after
    std::atomic<bool> running{false};
    std::vector<std::thread> threads;  // the eight service threads, in start order; start and stop only

    // Opened before the threads start and closed after they are joined (takeDown).
    platform::Socket httpListener;  // TCP 28765, the JSON interface
    platform::Socket videoListener;  // TCP 28766, screen viewers
    platform::Socket audioListener;  // TCP 28769, sound listeners
    platform::Socket inputSocket;  // UDP 28768, controller, mouse and key packets
    platform::Socket audioUdpSocket;  // UDP 28767, sound subscriptions
    platform::Socket videoUdpSocket;  // UDP 28770, picture subscriptions and repair

    // The picture and sound side: its peers' tables, its connections, its encoder's state.
    MediaRecord media{videoUdpSocket, running};

    Mutex stateMutex;
    std::map<std::string, PendingRequest> pendingRequests QN_GUARDED_BY(stateMutex);  // by device id
    uint64_t nextRequestSerial QN_GUARDED_BY(stateMutex) = 1;
    // Requests that stopped waiting, by device id, so the device that asked can be told why (bounded
    // in pairing.h).
    std::map<std::string, EndedRequest> endedRequests QN_GUARDED_BY(stateMutex);
    uint64_t nextEndOrder QN_GUARDED_BY(stateMutex) = 0;
    // Device id -> name; host-paired.txt mirrors it.
    std::map<std::string, std::string> paired QN_GUARDED_BY(stateMutex);
    // Device id -> the address it last started a stream from.
    std::map<std::string, std::string> streamAddresses QN_GUARDED_BY(stateMutex);
    // Device id -> the address it joined, streams or said hello on the relay from (device_rights.h).
    std::map<std::string, HeldAddress> deviceAddresses QN_GUARDED_BY(stateMutex);
    // How long a silent address keeps its device; tests shorten it.
    int64_t addressQuietMs QN_GUARDED_BY(stateMutex) = kAddressQuietMs;
    std::optional<Session> session QN_GUARDED_BY(stateMutex);
    // Who the user was told was refused this run, and the refusals still to count.
    RefusalNotices refusals QN_GUARDED_BY(stateMutex);
    std::atomic<bool> refusalsCounting{false};  // refusals.counting(), for a check without the lock
    // Addresses of remote co-op guests on this network, which take picture and sound over UDP; one
    // entry per welcomed connection.
    std::multiset<std::string> relayMediaPeers QN_GUARDED_BY(stateMutex);
    // The keys of the receivers of picture and sound, by receiver (media_keys.h).
    std::map<std::string, MediaKeyHolder> mediaKeys QN_GUARDED_BY(stateMutex);

    Mutex relayMutex;
    std::shared_ptr<Relay> relay QN_GUARDED_BY(relayMutex);  // remote co-op, null while it is off

    // One virtual pad per seat a device holds. The bus is null until start connects it and again
    // once stop took the pads down; padBusConnected says whether pads can be made.
    Mutex padsMutex;
    std::unique_ptr<PadBus> padBus QN_GUARDED_BY(padsMutex);
    bool padBusConnected QN_GUARDED_BY(padsMutex) = false;
    std::map<int, std::unique_ptr<PadTarget>> pads QN_GUARDED_BY(padsMutex);  // seat -> its pad

    PcActionWorker pcActions;  // sleep and brightness for players' keys

    // Random bytes of this run that turn device ids into the stand-ins other peers see.
    std::string idSalt;  // made by the constructor, read-only after

    // Guards no member: held while `running` is cleared, so that waitForStop cannot miss the wake-up.
    Mutex stopMutex;
    std::condition_variable stopSignal;

    // The JSON interface's connections and their threads. Last, so that it is gone (its threads
    // joined) before anything they use.
    ConnectionPool httpConnections;

    // The session, made with this PC on seat 1 when there is none.
    Session& ensureSession() QN_REQUIRES(stateMutex);
    // The relay, if remote co-op runs; taken under relayMutex and used without it.
    std::shared_ptr<Relay> currentRelay() QN_EXCLUDES(relayMutex);
    // Sends a status line when a status callback was given.
    void postStatus(const std::string& text) const;
    void postChanged() const;
    // Blocks until stop clears `running`.
    void waitForStop();
    // Clears `running` and wakes every thread waiting in waitForStop.
    void signalStop();
};

}  // namespace qn::host
