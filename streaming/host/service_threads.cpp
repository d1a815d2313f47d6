#include "streaming/host/service_threads.h"

#include "foundation/ids.h"
#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media/media_connections.h"

namespace qn::host {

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
        if (!host.media.registerTcpSocket(socket, peer.ip)) continue;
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
        admitMediaConnection(host, std::move(socket), ip, MediaConnection::Picture);
        // A new viewer can only start at a keyframe, so it need not wait out the request limit.
        host.media.keyframeWanted.store(true);
        host.postStatus("A screen viewer connected.");
    });
}

void audioTcpAcceptThread(Host& host) {
    acceptMediaPeers(host, host.audioListener, [&host](std::shared_ptr<platform::Socket> socket, const std::string& ip) {
        admitMediaConnection(host, std::move(socket), ip, MediaConnection::Sound);
    });
}

}  // namespace qn::host
