#pragma once
// The picture and sound side of the running host, a part of its record (host_record.h's
// `media`): the tables of the peers that receive picture and sound, the frames kept for repair,
// the TCP connections that stop wakes, and what the capture threads and the encoder share.
//
// Locks: clientsMutex (viewer and subscriber tables, frame history, writers, the lower rendition's
// rate), tcpSocketsMutex (the TCP picture and sound connections). Each member says which one
// guards it; the order of these with the host's other locks is written in host_record.h.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/host/media/link_arrivals.h"
#include "streaming/host/media/link_rate.h"
#include "streaming/host/media/relay_feed.h"
#include "streaming/host/media/repair_record.h"
#include "streaming/host/media/sound_backlog.h"
#include "streaming/host/media/sound_share.h"
#include "streaming/host/media/udp_pacer.h"

namespace qn::host {

class MediaSender;

// A TCP screen viewer on port 28766.
struct VideoViewer {
    std::shared_ptr<platform::Socket> socket;  // shared with the table stop uses to wake a blocked send
    std::string address;  // dotted IPv4 of the peer
    bool waitingForKeyframe = true;  // sends nothing until the next keyframe
    ReceiverLink link = ReceiverLink(false);  // which picture it gets (link_rate.h); a TCP loss is never noise
    int64_t heardMs = -1;  // when its guest's end last acknowledged what it was sent (steady ms); -1: not known
    // When its guest's end was last seen saying nothing for a while, neither acknowledging nor
    // reporting its own UDP picture (steady ms; -1: never): its link was cut at least that moment.
    int64_t quietMs = -1;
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
    // What its link is sent of its guest's sound: less than all only where that alone overfills it
    // (sound_share.h).
    SoundShare sound = SoundShare();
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
    SoundPace pace = SoundPace();  // while its link is slow (sound_backlog.h)
};

// No subscription came yet (of a kind): older than any run.
inline constexpr int64_t kNoNewcomerYet = -1000000000;

struct MediaRecord {
    // The keyframes the pacer spreads out leave by `videoUdpSocket`; `hostRunning` is the host's
    // flag that stop clears before it shuts the TCP connections down.
    MediaRecord(const platform::Socket& videoUdpSocket, const std::atomic<bool>& hostRunning);
    MediaRecord(const MediaRecord&) = delete;
    MediaRecord& operator=(const MediaRecord&) = delete;

    // Keyframes to new and slow subscribers, spread out; stopped before the sockets close.
    UdpPacer videoPacer;
    // Set before the capture threads start, read-only after.
    RelayFeed relayFeed;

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
    // What was learnt of each guest's link, by its key's receiver or the address of a guest that
    // sends no key, for its next subscription (link_judging.h).
    std::map<std::string, LearntLink> learntLinks QN_GUARDED_BY(clientsMutex);
    // The latest windows of guests on clean links, for what the host itself loses (link_rate.h).
    std::deque<CleanWindowLoss> cleanWindows QN_GUARDED_BY(clientsMutex);
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> lowFrameHistory QN_GUARDED_BY(clientsMutex);
    std::deque<uint32_t> lowFrameHistoryOrder QN_GUARDED_BY(clientsMutex);

    Mutex tcpSocketsMutex;
    // TCP picture and sound connections, with the peer's dotted IPv4 address.
    std::vector<std::pair<std::weak_ptr<platform::Socket>, std::string>> tcpSockets QN_GUARDED_BY(tcpSocketsMutex);
    // Those of them shut down because their address's right ended (shutDownTcpSocketsOf).
    std::vector<std::weak_ptr<platform::Socket>> cutOffSockets QN_GUARDED_BY(tcpSocketsMutex);

    std::atomic<bool> keyframeWanted{true};  // the first frame is a keyframe
    std::atomic<int64_t> lastKeyframeRequestMs{0};
    // A newcomer's request that came within 100 ms of the last granted one, after that one's
    // keyframe was made: granted when the 100 ms have passed (takeDeferredKeyframe).
    std::atomic<bool> keyframeDeferred{false};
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

    // Asks the encoder for a keyframe; granted at most once per 100 ms.
    void requestKeyframe();
    void requestKeyframeAt(int64_t nowMs);
    // The same for a subscription that starts a picture (its own, or a TCP one it resumes), which
    // can only start at a keyframe: one asked within the 100 ms follows when they have passed,
    // unless a keyframe is still to be made anyway.
    void requestNewcomerKeyframeAt(int64_t nowMs);
    // Grants the newcomer's request held back by the 100 ms once they have passed; the capture
    // thread calls it each turn.
    void takeDeferredKeyframe(int64_t nowMs);
    // Records a TCP picture or sound connection from the address so that stop (or the end of the
    // address's right to it) can wake a send blocked on it; false (the caller closes it) once
    // stopping began.
    bool registerTcpSocket(const std::shared_ptr<platform::Socket>& socket, const std::string& ip)
        QN_EXCLUDES(tcpSocketsMutex);
    // Shuts the recorded picture and sound connections down, of every address or only of those
    // given: a send blocked on one returns and the peer sees its connection end.
    void shutDownTcpSockets() QN_EXCLUDES(tcpSocketsMutex);
    // The connections it shut down are returned.
    std::vector<std::shared_ptr<platform::Socket>> shutDownTcpSocketsOf(const std::set<std::string>& ips)
        QN_EXCLUDES(tcpSocketsMutex);
    // Whether the connection was shut down because its address's right ended: one accepted while
    // the right stood and put into the tables after it ended is not taken (media_connections.h).
    bool wasCutOff(const std::shared_ptr<platform::Socket>& socket) QN_EXCLUDES(tcpSocketsMutex);

private:
    const std::atomic<bool>& hostRunning_;
};

}  // namespace qn::host
