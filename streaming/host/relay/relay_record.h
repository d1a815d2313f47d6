#pragma once
// Remote co-op: players elsewhere reach this host through a relay that the host runs on TCP 8787
// and that the network connector (cloudflared) makes reachable from the internet. The relay is a
// small HTTP and WebSocket server: a guest registers, redeems the invite code, opens a WebSocket,
// says hello and gets a seat, then receives picture and sound in relay frames (QNTL) and sends its
// controller back. Each guest has its own send queue and writer, capped so that a slow guest
// loses media (and lowers the encoder's rate) without holding the others back.
//
// Lifetime: the host holds the relay while remote co-op runs; the relay's end joins its threads and
// connections. The relay holds the host only weakly and locks it for each use.
// Locks: `mutex` (texts, invites, guests, reconnect deadlines), each guest's send mutex and
// stopMutex; their order with the host's locks is written in host_record.h.
//
// This header holds the records and what the relay does to itself (its texts and its end); what it
// does for its guests lives in the files beside it: relay_http.h (connections and requests),
// relay_guest.h (a guest's session), relay_fanout.h (sending), relay_tunnel.h (the start).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "platform/watched_program.h"
#include "streaming/host/connection_pool.h"
#include "streaming/net/http_request.h"

namespace qn::host {

struct Host;

inline constexpr uint16_t kRelayPort = 8787;
inline constexpr size_t kMaxRelayGuests = 7;
// 32 connections sending their request at most and 32 served, 8 of each from one client (a
// tunnelled one counts under the address the connector names once its head is in), 4 kept for this
// PC, where the connector comes in.
inline constexpr ConnectionShares kRelayConnectionShares{{32, 8, 4}, {32, 8, 4}};
// 5 s of silence per receive, 10 s for a whole request, heads up to 65535 bytes, bodies to 64 KiB.
inline constexpr net::HttpLimits kRelayRequestLimits{5000, 10000, 65535, 65536};
// Whom a relay connection speaks for: the client the connector names in a header (it reaches the
// relay from this PC), else its peer.
std::string relayClientOf(const std::string& peer, const std::string& head);
inline constexpr uint64_t kRelayQueueCap = 1000000;  // bytes queued before media are held back
// All a connection may have queued: beyond it the peer is taken not to read (it may still send,
// pings for one, whose answers would pile up) and its connection is closed.
inline constexpr uint64_t kRelayConnectionQueueLimit = 4ull << 20;
inline constexpr int32_t kRelayStartBitrate = 4000000;
inline constexpr int32_t kRelayLowestBitrate = 1500000;
inline constexpr int64_t kReconnectGraceMs = 8000;
inline constexpr uint64_t kMaxGuestMessageBytes = 8ull << 20;  // a frame, or a message in pieces
inline constexpr int64_t kInviteLifetimeMs = 1800000;
inline constexpr int kMaxWrongCodesPerMinute = 10;  // per client
// From all of this network's addresses together: however many a crowd has, it tries no more.
inline constexpr int kMaxLanWrongCodesPerMinute = 30;
inline constexpr int kMaxWrongCodes = 100;  // in all from the internet, before the invite is withdrawn
inline constexpr const char* kInviteWithdrawnText =
    "Too many wrong invite codes were tried, so the invite was withdrawn. End remote co-op and start it again.";

// Time as the relay sees it; tests replace it to step through minutes at once.
struct RelayClock {
    std::function<int64_t()> now;  // steady-clock milliseconds
    std::function<void(int milliseconds)> pause;  // a wait of the set-up thread
};
RelayClock systemRelayClock();

// One WebSocket connection of a guest.
struct RelayGuest {
    std::shared_ptr<platform::Socket> socket;
    uint8_t id = 0;  // key in the relay's guests
    std::string address;  // dotted IPv4 of the peer (the connector's own for tunnel guests)
    std::string client;  // who it is for the device rules: the peer, or the client the connector names
    bool viaTunnel = false;  // the connection came in through the network connector
    int64_t lastHeardMs = 0;  // steady-clock milliseconds it last told the host it is there; session thread only

    // Guarded by the relay's `mutex` (the analysis cannot name another record's lock).
    std::string deviceId;
    std::string name;
    int32_t seat = 0;  // the member's join seat, stamped into the guest's controller reports
    bool welcomed = false;
    // The id its hello is taking, from before the device is held until the guest is welcomed or
    // turned away: a connection of the same player ending meanwhile leaves the device to it.
    std::string claim;
    bool admittedForMedia = false;  // its address may take UDP picture and sound (same network)

    std::atomic<bool> videoOverUdp{false};
    std::atomic<bool> audioOverUdp{false};

    Mutex sendMutex;
    // The queue, its byte count or closed changed. Always notify_all: besides the writer, a
    // caller may wait for the guest to catch up, and must not take the writer's wake-up.
    std::condition_variable sendSignal;
    // Whole WebSocket frames. A picture or sound frame is one buffer that every guest's queue
    // shares: a guest costs the host a queue entry, not a copy.
    std::deque<std::shared_ptr<const std::vector<uint8_t>>> sendQueue QN_GUARDED_BY(sendMutex);
    uint64_t queuedBytes QN_GUARDED_BY(sendMutex) = 0;
    // Its video overflowed: nothing until the next keyframe.
    bool waitingForKeyframe QN_GUARDED_BY(sendMutex) = false;
    bool closed QN_GUARDED_BY(sendMutex) = false;  // the session ended: nothing more is queued
    std::thread writer;  // started and joined by the guest's session thread only
};

struct Relay : std::enable_shared_from_this<Relay> {
    // What serves each connection (relay_http.h's handleRelayConnection); a relay made without it
    // closes them unanswered.
    using Server = std::function<void(Relay&, ConnectionPool::Connection&)>;
    Relay(std::weak_ptr<Host> host, RelayClock clock, Server serve);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::weak_ptr<Host> host;
    const RelayClock clock;
    std::atomic<bool> running{true};
    // Opened and started by the set-up thread (runRelay); shutdown joins that first, then uses them.
    platform::Socket listenSocket;
    std::thread acceptThread, hostLoopThread, runThread, tunnelReaderThread;
    platform::WatchedProgram tunnel;  // cloudflared

    Mutex mutex;
    std::condition_variable changedSignal;  // guests left, tunnel output arrived or ended
    std::string sessionId QN_GUARDED_BY(mutex);
    std::map<std::string, int64_t> invites QN_GUARDED_BY(mutex);  // code -> expiry (clock milliseconds)
    std::map<uint8_t, std::shared_ptr<RelayGuest>> guests QN_GUARDED_BY(mutex);
    uint8_t nextGuestId QN_GUARDED_BY(mutex) = 0;
    // Device id -> when its seat is freed.
    std::map<std::string, int64_t> reconnectDeadlines QN_GUARDED_BY(mutex);
    std::string statusText QN_GUARDED_BY(mutex);
    std::string inviteLine QN_GUARDED_BY(mutex);
    bool starting QN_GUARDED_BY(mutex) = true;
    std::string tunnelLog QN_GUARDED_BY(mutex);
    bool tunnelOutputEnded QN_GUARDED_BY(mutex) = false;
    // Client -> times of its wrong codes.
    std::map<std::string, std::vector<int64_t>> wrongCodeTimes QN_GUARDED_BY(mutex);
    int wrongCodes QN_GUARDED_BY(mutex) = 0;  // from the internet
    std::vector<int64_t> lanWrongCodeTimes QN_GUARDED_BY(mutex);  // of this network's, the last minute's
    bool inviteWithdrawn QN_GUARDED_BY(mutex) = false;
    bool shutDown QN_GUARDED_BY(mutex) = false;

    std::atomic<int64_t> lastBitrateCutMs{0};
    // Guards no member: held while `running` is cleared, so that the host loop cannot miss the wake-up.
    Mutex stopMutex;
    std::condition_variable stopSignal;  // wakes the host loop's wait

    // Tests only: runs in a hello after the device is held for the guest and before the guest is
    // welcomed, so a test can end another connection in between. Set before any guest connects.
    std::function<void()> helloHeldHook;

    // The host for one use; null once hosting stopped.
    std::shared_ptr<Host> lockHost() const;
    void setStatus(const std::string& text);
    // Ends the start: an invite line (empty after a failure) and the text (empty: the instructions).
    void finish(const std::string& line, const std::string& text);

    // Ends everything: connector, threads, guests; relay players leave the session.
    void shutdown() QN_EXCLUDES(mutex, stopMutex);

    // Open HTTP and WebSocket connections and their threads. Last, so that it is gone (its threads
    // joined) before anything they use.
    ConnectionPool connections;
};

// Remote co-op ends: the relay's shutdown, the pads in line, "Remote co-op ended." and `changed`.
void endRelay(Host& host, Relay& relay);

}  // namespace qn::host
