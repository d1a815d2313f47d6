#include "streaming/host/media/media_record.h"

#include <algorithm>
#include <utility>

#include "foundation/ids.h"

namespace qn::host {

MediaRecord::MediaRecord(const platform::Socket& videoUdpSocket, const std::atomic<bool>& hostRunning)
    : videoPacer(videoUdpSocket), hostRunning_(hostRunning) {}

void MediaRecord::requestKeyframe() {
    requestKeyframeAt(steadyMilliseconds());
}

namespace {

constexpr int64_t kKeyframeRequestGapMs = 100;

}  // namespace

void MediaRecord::requestKeyframeAt(int64_t nowMs) {
    int64_t last = lastKeyframeRequestMs.load();
    // Two callers in the same instant may both pass; one extra keyframe is harmless.
    if (nowMs - last < kKeyframeRequestGapMs) return;
    if (!lastKeyframeRequestMs.compare_exchange_strong(last, nowMs)) return;
    // A newcomer held back takes this one.
    keyframeDeferred.store(false);
    keyframeWanted.store(true);
}

void MediaRecord::requestNewcomerKeyframeAt(int64_t nowMs) {
    // Unlike one who asks again (whose keyframe may still be on its way), a newcomer may have come
    // after the last keyframe went out, and a still screen sends it nothing else. A keyframe still
    // to be made reaches it anyway.
    if (nowMs - lastKeyframeRequestMs.load() < kKeyframeRequestGapMs) {
        if (!keyframeWanted.load()) keyframeDeferred.store(true);
        return;
    }
    requestKeyframeAt(nowMs);
}

void MediaRecord::takeDeferredKeyframe(int64_t nowMs) {
    if (nowMs - lastKeyframeRequestMs.load() < kKeyframeRequestGapMs || !keyframeDeferred.exchange(false)) return;
    requestKeyframeAt(nowMs);
}

bool MediaRecord::registerTcpSocket(const std::shared_ptr<platform::Socket>& socket, const std::string& ip) {
    MutexLock lock(tcpSocketsMutex);
    // Stop clears `running` before it shuts the recorded sockets, so none slips past it.
    if (!hostRunning_.load()) return false;
    std::erase_if(tcpSockets, [](const auto& entry) { return entry.first.expired(); });
    tcpSockets.emplace_back(socket, ip);
    return true;
}

void MediaRecord::shutDownTcpSockets() {
    MutexLock lock(tcpSocketsMutex);
    for (const auto& [weak, ip] : tcpSockets) {
        // Holding it keeps the descriptor open (and not reused) while it is shut down.
        if (std::shared_ptr<platform::Socket> socket = weak.lock()) socket->shutdown();
    }
}

std::vector<std::shared_ptr<platform::Socket>> MediaRecord::shutDownTcpSocketsOf(const std::set<std::string>& ips) {
    std::vector<std::shared_ptr<platform::Socket>> shut;
    MutexLock lock(tcpSocketsMutex);
    for (const auto& [weak, ip] : tcpSockets) {
        if (!ips.count(ip)) continue;
        if (std::shared_ptr<platform::Socket> socket = weak.lock()) {
            socket->shutdown();
            shut.push_back(std::move(socket));
        }
    }
    std::erase_if(cutOffSockets, [](const std::weak_ptr<platform::Socket>& weak) { return weak.expired(); });
    cutOffSockets.insert(cutOffSockets.end(), shut.begin(), shut.end());
    return shut;
}

bool MediaRecord::wasCutOff(const std::shared_ptr<platform::Socket>& socket) {
    MutexLock lock(tcpSocketsMutex);
    return std::any_of(cutOffSockets.begin(), cutOffSockets.end(),
                       [&](const std::weak_ptr<platform::Socket>& weak) { return weak.lock() == socket; });
}

}  // namespace qn::host
