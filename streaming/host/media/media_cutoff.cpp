#include "streaming/host/media/media_cutoff.h"

#include <algorithm>
#include <set>

#include "streaming/host/device_rights.h"

namespace qn::host {

void endMediaWithoutRight(Host& host, const std::vector<std::string>& addresses) {
    std::set<std::string> ended;
    {
        MutexLock lock(host.stateMutex);
        for (const std::string& address : addresses) {
            if (!address.empty() && !mayReceiveMedia(host, address)) ended.insert(address);
        }
    }
    if (ended.empty()) return;
    // First, so that a send blocked on one of them (under the viewers lock) returns.
    const std::vector<std::shared_ptr<platform::Socket>> shut = host.media.shutDownTcpSocketsOf(ended);
    const auto wasShut = [&](const std::shared_ptr<platform::Socket>& socket) {
        return std::find(shut.begin(), shut.end(), socket) != shut.end();
    };
    MutexLock lock(host.media.clientsMutex);
    // Out of the tables too, so that nothing waits for a picture to find them closed.
    std::erase_if(host.media.videoViewers, [&](const VideoViewer& viewer) { return wasShut(viewer.socket); });
    std::erase_if(host.media.audioTcpClients, wasShut);
    std::erase_if(host.media.videoSubscribers, [&](const auto& entry) { return ended.count(entry.second.ip) != 0; });
    std::erase_if(host.media.audioSubscribers, [&](const auto& entry) { return ended.count(entry.second.ip) != 0; });
}

}  // namespace qn::host
