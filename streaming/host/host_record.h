#pragma once
// The running streaming host: its sockets, service threads, pairing and session state, and the
// tables of the peers that receive picture and sound. One exists while the PC is hosting; the
// service threads and every HTTP connection share it, so a connection still finishing after stop
// never touches freed memory.
//
// Locks: stateMutex (pairing, device and stream addresses, session, refused addresses, relay media
// peers), clientsMutex (viewer and subscriber tables, frame history), padsMutex (the pad bus and
// the pads), mediaSocketsMutex (the picture and sound connections stop wakes), relayMutex (the
// relay pointer), stopMutex (the wait for stop). Each member says which one guards it.
//
// The order of the streaming host's locks, the one place it is written. Where two are held at once:
// the process-wide host lock (running_host.h) first, then relayMutex, then the relay's clock lock;
// the relay's own `mutex` (relay/relay_record.h) before stateMutex, never the other way round (a guest's end
// lets go of its device in the same step as the relay decides it); clientsMutex before a media
// sender's queue lock (media_sender.h), which its writer thread takes alone. No other two of these
// are held together: stateMutex is let go before padsMutex is taken; a relay guest's send mutex is
// never held with the relay's `mutex` or stateMutex; the relay's stopMutex is held alone. The HTTP
// connections' pool and the PC actions' worker have locks of their own, never held while one of
// these is taken.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
#include "streaming/host/media/link_arrivals.h"
#include "streaming/host/media/link_rate.h"
#include "streaming/host/media/repair_record.h"
#include "streaming/host/media/udp_pacer.h"
#include "streaming/host/pad_bus.h"
#include "streaming/host/refusal_notices.h"
#include "streaming/host/session.h"
#include "streaming/net/media_key.h"

namespace qn::host {

struct Relay;
class MediaSender;

// A TCP screen viewer on port 28766.
struct VideoViewer {
    std::shared_ptr<platform::Socket> socket;  // shared with the table stop uses to wake a blocked send
    std::string address;  // dotted IPv4 of the peer
    bool waitingForKeyframe = true;  // sends nothing until the next keyframe
    ReceiverLink link = ReceiverLink(false);  // which picture it gets (link_rate.h); a TCP loss is never noise
};

// A UDP screen subscriber on port 28770, keyed by its address text.
struct VideoSubscriber {
    platform::SocketAddress address;
    std::string ip;
    int64_t lastSeenMs = 0;
    bool pauseTcp = false;  // it says it takes its picture over UDP
    int64_t sinceMs = 0;  // when it subscribed
    std::string localIp;  // the host's address it subscribed at, which its picture leaves from
    FragmentLoss loss;  // what it asked for again of what it was sent, for the rate
    RepairRecord record;  // what it was sent and asked for; whether its path delivers (repair_record.h)
    ReceiverLink link = ReceiverLink(true);  // which picture it gets (link_rate.h)
    LinkArrivals arrivals = LinkArrivals();  // what it says reached it (link_arrivals.h)
    // The receiver whose key its subscription carried (media_keys.h); empty for one that carried
    // none, an older guest's or a stranger's: only that key's datagrams act on it.
    std::string keyOwner = std::string();

    // It is its device's own as far as the host can tell: it carried the device's key, or its path
    // was seen to deliver the picture (repair_record.h). Only such a subscription's asks and losses
    // move a guest's picture.
    bool proven() const { return !keyOwner.empty() || record.proven(); }
    // TCP viewers from its address wait: it takes its picture over UDP, and the picture is seen to
    // reach it there. A subscription anyone could have forged stops no picture.
    bool pausesTcp() const { return pauseTcp && record.proven(); }
};

// A UDP sound subscriber on port 28767, keyed by its address text.
struct AudioSubscriber {
    platform::SocketAddress address;
    std::string ip;
    int64_t lastSeenMs = 0;
    std::string localIp;  // the host's address it subscribed at, which its sound leaves from
    int64_t sinceMs = 0;  // when it subscribed
    std::string keyOwner = std::string();  // as VideoSubscriber's
};

// The key a receiver of picture and sound was handed over its own TCP connection (the stream
// start answer, a remote co-op welcome), for the control datagrams it sends from `address`
// (media_keys.h).
struct MediaKeyHolder {
    std::string address;  // dotted IPv4
    net::MediaKey key{};
    std::string deviceId;  // a device's stream; empty for a remote co-op guest's connection
    bool spoken = false;  // a datagram with the key came: the receiver speaks it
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
    int64_t polledMs = -1;  // its latest status poll from that address (-1: none yet)
};

// Why a pairing request stopped waiting, other than by being approved.
enum class RequestEnd { Refused, Dropped, Expired, Cancelled };
struct EndedRequest {
    std::string address;  // that asked
    RequestEnd end = RequestEnd::Refused;
    uint64_t order = 0;  // when it ended: a later end has a higher one
};

// No subscription came yet (of a kind): older than any run.
inline constexpr int64_t kNoNewcomerYet = -1000000000;

// How long a device's address keeps it without a word from there (device_rights.h).
inline constexpr int64_t kAddressQuietMs = 10000;

// The shares of the JSON interface's connections (http_connection.h).
inline constexpr ConnectionShares kHttpConnectionShares{32, 8, 4};

struct Host : std::enable_shared_from_this<Host> {
    // What serves each connection of the JSON interface (start gives serveHttpConnection); a host
    // made without it, as some tests make one, closes them unanswered.
    using HttpServer = std::function<void(Host&, ConnectionPool::Connection&)>;
    // How much the JSON interface's connections favour an address (connection_pool.h), asked with
    // stateMutex held; start gives connectionFavour (pairing.h). A host made without it favours
    // none.
    using Favoured = std::function<int(const Host&, const std::string& address)>;
    explicit Host(HttpServer serveHttp = nullptr, Favoured favoured = nullptr);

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
    // Keyframes to new and slow subscribers, spread out; stopped before the sockets close.
    UdpPacer videoPacer{videoUdpSocket};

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

    Mutex clientsMutex;
    std::vector<VideoViewer> videoViewers QN_GUARDED_BY(clientsMutex);
    std::vector<std::shared_ptr<platform::Socket>> audioTcpClients QN_GUARDED_BY(clientsMutex);
    std::map<std::string, AudioSubscriber> audioSubscribers QN_GUARDED_BY(clientsMutex);
    std::map<std::string, VideoSubscriber> videoSubscribers QN_GUARDED_BY(clientsMutex);
    // When the latest new picture and sound subscriptions came (steady-clock milliseconds): a run
    // of them is told once (subscriber_places.h).
    int64_t videoNewcomerMs QN_GUARDED_BY(clientsMutex) = kNoNewcomerYet;
    int64_t audioNewcomerMs QN_GUARDED_BY(clientsMutex) = kNoNewcomerYet;
    uint32_t nextFrameId QN_GUARDED_BY(clientsMutex) = 0;  // of the next frame sent over UDP
    // Frame id -> its QNVU datagrams.
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> frameHistory QN_GUARDED_BY(clientsMutex);
    std::deque<uint32_t> frameHistoryOrder QN_GUARDED_BY(clientsMutex);  // ids in the order stored, for eviction
    // The writer of each TCP viewer and sound listener (media_sender.h), by its socket; made at its
    // first message, let go once its connection is no longer in the tables.
    std::map<const platform::Socket*, std::shared_ptr<MediaSender>> mediaSenders QN_GUARDED_BY(clientsMutex);
    // The lower rendition for guests whose links cannot carry the full picture (link_rate.h): its
    // rate (0 while nobody gets it) and its fragments kept for repair, by the same frame ids.
    LowRate lowRate QN_GUARDED_BY(clientsMutex);
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> lowFrameHistory QN_GUARDED_BY(clientsMutex);
    std::deque<uint32_t> lowFrameHistoryOrder QN_GUARDED_BY(clientsMutex);

    Mutex mediaSocketsMutex;
    // TCP picture and sound connections, with the peer's dotted IPv4 address.
    std::vector<std::pair<std::weak_ptr<platform::Socket>, std::string>> mediaSockets QN_GUARDED_BY(mediaSocketsMutex);

    Mutex relayMutex;
    std::shared_ptr<Relay> relay QN_GUARDED_BY(relayMutex);  // remote co-op, null while it is off

    std::atomic<bool> keyframeWanted{true};  // the first frame is a keyframe
    std::atomic<int64_t> lastKeyframeRequestMs{0};
    std::atomic<int32_t> requestedWidth{1920};
    std::atomic<int32_t> requestedHeight{1080};
    std::atomic<int64_t> sentBytes{0};
    std::atomic<int32_t> measuredBitrate{0};
    // The lower rendition as the capture thread sees it: the rate to encode it at (0: not at all),
    // its own keyframe request and its measured rate.
    std::atomic<int32_t> lowBitrate{0};
    std::atomic<bool> lowKeyframeWanted{true};
    std::atomic<int64_t> lowSentBytes{0};
    std::atomic<int32_t> lowMeasuredBitrate{0};
    // When the sound was last sent (steady-clock milliseconds): a slow guest's link carries it
    // beside the picture.
    std::atomic<int64_t> soundSentMs{-1000000};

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
    // Asks the encoder for a keyframe; granted at most once per 100 ms.
    void requestKeyframe();
    void requestKeyframeAt(int64_t nowMs);
    // Records a TCP picture or sound connection from the address so that stop (or the end of the
    // address's right to it) can wake a send blocked on it; false (the caller closes it) once
    // stopping began.
    bool registerMediaSocket(const std::shared_ptr<platform::Socket>& socket, const std::string& ip)
        QN_EXCLUDES(mediaSocketsMutex);
    // Shuts the recorded picture and sound connections down, of every address or only of those
    // given: a send blocked on one returns and the peer sees its connection end.
    void shutDownMediaSockets() QN_EXCLUDES(mediaSocketsMutex);
    // The connections it shut down are returned.
    std::vector<std::shared_ptr<platform::Socket>> shutDownMediaSocketsOf(const std::set<std::string>& ips)
        QN_EXCLUDES(mediaSocketsMutex);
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
