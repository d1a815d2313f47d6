#include "streaming/host/service_threads.h"

#include "foundation/ids.h"
#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/net/audio_messages.h"

namespace qn::host {

void raiseStreamThread(platform::ThreadWork work) {
    const std::string news = platform::raiseNews(work, platform::raiseThreadFor(work));
    if (!news.empty()) log("Streaming host: " + news);
}

void httpAcceptThread(Host& host) {
    while (host.running.load()) {
        platform::SocketAddress peer;
        platform::Socket accepted = platform::acceptTcp(host.httpListener, &peer);
        if (!accepted.valid()) break;  // stop shut the listener
        // Without room for it, or while stopping, the connection is closed unanswered.
        host.httpConnections.admit(std::move(accepted), peer.ip);
    }
}

namespace {

// A connection whose writer (media_sender.h) makes no progress for this long, or whose peer takes
// nothing for this long however much the kernel still holds for it, is dropped: the guest is gone. Shorter stalls (a network that drops out for a few seconds) only cost that guest
// pictures, which start again at a keyframe.
constexpr int kMediaSendTimeoutMs = 10000;

// Accepts picture or sound connections until stop shuts the listener; one from an address that may not
// receive media is closed at once. A connection is a sign of life of its address, which a UDP
// datagram is not (device_rights.h).
template <typename Take>
void acceptMediaPeers(Host& host, const platform::Socket& listener, Take take) {
    while (host.running.load()) {
        platform::SocketAddress peer;
        platform::Socket accepted = platform::acceptTcp(listener, &peer);
        if (!accepted.valid()) break;
        if (!admitMediaPeer(host, peer.ip)) continue;
        platform::setSendTimeout(accepted, kMediaSendTimeoutMs);
        platform::setUnacknowledgedTimeout(accepted, kMediaSendTimeoutMs);
        auto socket = std::make_shared<platform::Socket>(std::move(accepted));
        if (!host.registerMediaSocket(socket, peer.ip)) continue;
        {
            MutexLock lock(host.stateMutex);
            // The right may have ended since it was admitted, before the connection was recorded
            // where its end would find it.
            if (!mayReceiveMedia(host, peer.ip)) {
                socket->shutdown();
                continue;
            }
            heardFrom(host, peer.ip, steadyMilliseconds());
        }
        take(std::move(socket), peer.ip);
    }
}

}  // namespace

void videoTcpAcceptThread(Host& host) {
    acceptMediaPeers(host, host.videoListener, [&host](std::shared_ptr<platform::Socket> socket,
                                                       const std::string& ip) {
        platform::setNoDelay(*socket, true);
        {
            MutexLock lock(host.clientsMutex);
            host.videoViewers.push_back(VideoViewer{std::move(socket), ip, true});
        }
        // A new viewer can only start at a keyframe, so it need not wait out the request limit.
        host.keyframeWanted.store(true);
        host.postStatus("A screen viewer connected.");
    });
}

void audioTcpAcceptThread(Host& host) {
    acceptMediaPeers(host, host.audioListener, [&host](std::shared_ptr<platform::Socket> socket, const std::string&) {
        MutexLock lock(host.clientsMutex);
        host.audioTcpClients.push_back(std::move(socket));
    });
}

void audioUdpThread(Host& host) {
    const auto ack = net::audioAcknowledgement();
    // One byte more than a subscription may have, so a longer datagram shows as too long.
    uint8_t buffer[65];
    while (host.running.load()) {
        platform::SocketAddress from;
        std::string arrivedAt;
        long size = platform::receiveFrom(host.audioUdpSocket, buffer, sizeof buffer, &from, &arrivedAt);
        if (size < 0 || size > 64 || net::datagramTag(buffer, static_cast<size_t>(size)) != net::kAudioSubscribeTag) {
            continue;
        }
        if (!admitMediaPeer(host, from.ip)) continue;
        bool added = false;
        {
            MutexLock lock(host.clientsMutex);
            AudioSubscriber& subscriber = host.audioSubscribers[addressKey(from)];
            added = subscriber.ip.empty();
            subscriber.address = from;
            subscriber.ip = from.ip;
            subscriber.lastSeenMs = steadyMilliseconds();
            subscriber.localIp = arrivedAt;
        }
        platform::sendTo(host.audioUdpSocket, ack.data(), ack.size(), from, arrivedAt);
        if (added) host.postStatus("A viewer subscribed to audio over UDP.");
    }
}

}  // namespace qn::host
