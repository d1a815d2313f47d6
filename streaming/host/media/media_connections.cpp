#include "streaming/host/media/media_connections.h"

#include <algorithm>
#include <vector>

#include "foundation/ids.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/media/capture_rules.h"
#include "streaming/host/media/link_judging.h"

namespace qn::host {

void admitMediaConnection(Host& host, std::shared_ptr<platform::Socket> socket, const std::string& ip,
                          MediaConnection kind) {
    size_t places = 0;
    {
        MutexLock lock(host.stateMutex);
        places = std::max<size_t>(1, mediaReceiversAt(host, ip));
    }
    std::vector<std::shared_ptr<platform::Socket>> closing;
    {
        MutexLock lock(host.media.clientsMutex);
        // Its address's right may have ended after the accept checked it, and the end of it found
        // nothing of this connection's in the tables to take out: it is not put in. Asked under the
        // tables' lock, so that an end that comes later finds it there.
        if (host.media.wasCutOff(socket)) return;
        // Oldest first in both tables; their writers are let go with the next picture or sound.
        if (kind == MediaConnection::Picture) {
            auto& viewers = host.media.videoViewers;
            for (auto count = static_cast<size_t>(std::count_if(
                     viewers.begin(), viewers.end(), [&](const VideoViewer& viewer) { return viewer.address == ip; }));
                 count >= places; --count) {
                const auto oldest = std::find_if(viewers.begin(), viewers.end(),
                                                 [&](const VideoViewer& viewer) { return viewer.address == ip; });
                closing.push_back(oldest->socket);
                viewers.erase(oldest);
            }
            viewers.push_back(VideoViewer{std::move(socket), ip, true});
            startFromWhatWasLearnt(host, viewers.back(), streamBitrate(), steadyMilliseconds());
        } else {
            // The sound's table keeps sockets alone; the peer's address is asked of each.
            auto& listeners = host.media.audioTcpClients;
            const auto fromIp = [&](const std::shared_ptr<platform::Socket>& listener) {
                return platform::peerAddress(*listener).ip == ip;
            };
            for (auto count = static_cast<size_t>(std::count_if(listeners.begin(), listeners.end(), fromIp));
                 count >= places; --count) {
                const auto oldest = std::find_if(listeners.begin(), listeners.end(), fromIp);
                closing.push_back(*oldest);
                listeners.erase(oldest);
            }
            listeners.push_back(std::move(socket));
        }
    }
    // Its peer sees it end, and a send blocked on it returns.
    for (const std::shared_ptr<platform::Socket>& old : closing) old->shutdown();
}

}  // namespace qn::host
