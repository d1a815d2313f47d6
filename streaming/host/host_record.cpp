#include "streaming/host/host_record.h"

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "platform/crypto.h"

namespace qn::host {

Host::Host(HttpServer serveHttp, Favoured favoured)
    : httpConnections(
          "Streaming host", kHttpConnectionShares,
          [this, serve = std::move(serveHttp)](ConnectionPool::Connection& connection) {
              if (serve) serve(*this, connection);
          },
          [this, favoured = std::move(favoured)](const std::string& address) {
              if (!favoured) return 0;
              MutexLock lock(stateMutex);
              return favoured(*this, address);
          }) {
    idSalt.resize(16);
    if (!platform::randomBytes(idSalt.data(), idSalt.size())) {
        // Without the random source the stand-ins still differ per run and per PC, only guessably.
        idSalt = computerName() + std::to_string(steadyMilliseconds());
    }
}

Session& Host::ensureSession() {
    if (!session) {
        session = Session::create();
        session->join(kLocalDeviceId, computerName(), 1, kLocalKind);
    }
    return *session;
}

void Host::requestKeyframe() {
    requestKeyframeAt(steadyMilliseconds());
}

void Host::requestKeyframeAt(int64_t nowMs) {
    int64_t last = lastKeyframeRequestMs.load();
    // Two callers in the same instant may both pass; one extra keyframe is harmless.
    if (nowMs - last < 100) return;
    if (lastKeyframeRequestMs.compare_exchange_strong(last, nowMs)) keyframeWanted.store(true);
}

bool Host::registerMediaSocket(const std::shared_ptr<platform::Socket>& socket, const std::string& ip) {
    MutexLock lock(mediaSocketsMutex);
    // Stop clears `running` before it shuts the recorded sockets, so none slips past it.
    if (!running.load()) return false;
    std::erase_if(mediaSockets, [](const auto& entry) { return entry.first.expired(); });
    mediaSockets.emplace_back(socket, ip);
    return true;
}

void Host::shutDownMediaSockets() {
    MutexLock lock(mediaSocketsMutex);
    for (const auto& [weak, ip] : mediaSockets) {
        // Holding it keeps the descriptor open (and not reused) while it is shut down.
        if (std::shared_ptr<platform::Socket> socket = weak.lock()) socket->shutdown();
    }
}

std::vector<std::shared_ptr<platform::Socket>> Host::shutDownMediaSocketsOf(const std::set<std::string>& ips) {
    std::vector<std::shared_ptr<platform::Socket>> shut;
    MutexLock lock(mediaSocketsMutex);
    for (const auto& [weak, ip] : mediaSockets) {
        if (!ips.count(ip)) continue;
        if (std::shared_ptr<platform::Socket> socket = weak.lock()) {
            socket->shutdown();
            shut.push_back(std::move(socket));
        }
    }
    return shut;
}

std::shared_ptr<Relay> Host::currentRelay() {
    MutexLock lock(relayMutex);
    return relay;
}

void Host::postStatus(const std::string& text) const {
    if (callbacks.status) callbacks.status(text);
}

void Host::postChanged() const {
    if (callbacks.changed) callbacks.changed();
}

void Host::waitForStop() {
    MutexLock lock(stopMutex);
    lock.wait(stopSignal, [this] { return !running.load(); });
}

void Host::signalStop() {
    {
        MutexLock lock(stopMutex);
        running.store(false);
    }
    stopSignal.notify_all();
}

}  // namespace qn::host
