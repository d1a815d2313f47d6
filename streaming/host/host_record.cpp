/*
 * Sets up the record that the host's threads share and carries its small shared steps: making the
 * session on first use, handing out the relay, passing news to the callbacks, and the wait for
 * stop.
 */
#include "streaming/host/host_record.h"

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "platform/crypto.h"

namespace qn::host {

Host::Host(HttpServer serveHttp)
    : httpConnections("Streaming host", kHttpConnectionShares, kHttpRequestLimits,
                      [this, serve = std::move(serveHttp)](ConnectionPool::Connection& connection) {
                          if (serve) serve(*this, connection);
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

std::shared_ptr<Relay> Host::currentRelay() {
    // The pointer is copied under the lock, so the caller's relay stays alive even if the member
    // is reset right after.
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
    // The flag is tested before sleeping too, so a call made after signalStop returns at once.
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
