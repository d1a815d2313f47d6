#include "streaming/host/media_cutoff.h"

#include <set>

namespace qn::host {

void endMediaWithoutRight(Host& host, const std::vector<std::string>& addresses) {
    std::set<std::string> ended;
    {
        MutexLock lock(host.stateMutex);
        for (const std::string& address : addresses) {
            if (!address.empty() && !host.mayReceiveMedia(address)) ended.insert(address);
        }
    }
    if (ended.empty()) return;
    // First, so that a send blocked on one of them (under the viewers lock) returns.
    host.shutDownMediaSocketsOf(ended);
    MutexLock lock(host.clientsMutex);
    std::erase_if(host.videoSubscribers, [&](const auto& entry) { return ended.count(entry.second.ip) != 0; });
    std::erase_if(host.audioSubscribers, [&](const auto& entry) { return ended.count(entry.second.ip) != 0; });
}

}  // namespace qn::host
