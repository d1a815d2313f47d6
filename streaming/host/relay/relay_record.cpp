// The relay record, its texts and its end.
#include "streaming/host/relay/relay_record.h"

#include <system_error>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media/media_cutoff.h"
#include "streaming/host/running_host.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/http_request.h"

namespace qn::host {

namespace {

// Handles the relay's own state: how it is built, the status text and invite line it shows, and
// its end. Texts are stored under `mutex` and passed to the host once that lock is released, if
// the host still exists. The end runs in a fixed order: signal the stop, join threads and
// connections, then take the relay's players out of the host's session.
const char* const kInstructions =
    "Send the invite line to your friends. Up to 7 can join with it. Leave Quarn open; when they join, launch the "
    "game.";

constexpr auto kConnectorGrace = std::chrono::seconds(2);

// A thread that was never started, or was joined before, is not joinable, and join() on it would
// throw std::system_error.
void joinIfStarted(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

}  // namespace

RelayClock systemRelayClock() {
    return {steadyMilliseconds, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

Relay::Relay(std::weak_ptr<Host> owner, RelayClock relayClock, Server serve)
    : host(std::move(owner)),
      clock(std::move(relayClock)),
      sessionId(newGuid()),
      statusText("Starting the relay on this PC..."),
      connections(
          "Remote co-op", kRelayConnectionShares, kRelayRequestLimits,
          [this, serve = std::move(serve)](ConnectionPool::Connection& connection) {
              if (serve) serve(*this, connection);
          },
          relayClientOf) {}

std::string relayClientOf(const std::string& peer, const std::string& head) {
    // The header counts only from this PC, where the connector comes in; a peer elsewhere that
    // sends one still counts under its own address.
    if (peer != kThisPcAddress) return peer;
    const std::string forwarded = net::headerValue(head, "cf-connecting-ip");
    return forwarded.empty() ? peer : forwarded;
}

Relay::~Relay() {
    // A relay is ended before it is let go; this only guards against one that never was.
    shutdown();
}

std::shared_ptr<Host> Relay::lockHost() const {
    return host.lock();
}

void Relay::setStatus(const std::string& text) {
    {
        MutexLock lock(mutex);
        statusText = text;
    }
    if (std::shared_ptr<Host> h = lockHost()) {
        h->postStatus(text);
        h->postChanged();
    }
}

void Relay::finish(const std::string& line, const std::string& text) {
    const std::string shown = text.empty() ? kInstructions : text;
    {
        MutexLock lock(mutex);
        // All three change under one lock, so no reader sees the start finished without its invite
        // line.
        starting = false;
        inviteLine = line;
        statusText = shown;
    }
    if (std::shared_ptr<Host> h = lockHost()) {
        h->postStatus(shown);
        h->postChanged();
    }
}

void Relay::shutdown() {
    std::vector<std::string> leaving;
    {
        MutexLock lock(mutex);
        // A later call, such as the destructor's after endRelay, returns at once.
        if (shutDown) return;
        shutDown = true;
        for (const auto& [id, guest] : guests) {
            if (guest->welcomed) leaving.push_back(guest->deviceId);
        }
    }
    {
        MutexLock lock(stopMutex);
        running.store(false);
    }
    stopSignal.notify_all();
    // The set-up thread sees the stop within one of its waits; after it, the threads it started
    // and the listener it opened are no longer being set up.
    joinIfStarted(runThread);
    // Only shut down here; closing waits until the threads that may use the socket are joined.
    listenSocket.shutdown();
    tunnel.end(kConnectorGrace);
    joinIfStarted(acceptThread);
    joinIfStarted(hostLoopThread);

    // Every guest's session ends with its connection, its seat kept for a reconnection.
    connections.stop();
    joinIfStarted(tunnelReaderThread);
    listenSocket.close();
    relayBitrateCap.store(0);

    {
        MutexLock lock(mutex);
        // Read after the connections stopped, since a session ending there may add its deadline. A
        // device already collected above can then be listed twice.
        for (const auto& [deviceId, deadline] : reconnectDeadlines) leaving.push_back(deviceId);
    }
    if (std::shared_ptr<Host> h = lockHost()) {
        std::vector<std::string> endedStreams;
        {
            MutexLock lock(h->stateMutex);
            for (const std::string& deviceId : leaving) {
                if (h->session) h->session->leave(deviceId);
                endedStreams.push_back(letGoOfDevice(*h, deviceId));
            }
        }
        // Called after stateMutex is released, with the streams gathered under it.
        endMediaWithoutRight(*h, endedStreams);
    }
}

void endRelay(Host& host, Relay& relay) {
    relay.shutdown();
    // Follows the shutdown so that the seats are already free: with one network player and two
    // relay players, three pads become one.
    updateVirtualPads(host);
    host.postStatus("Remote co-op ended.");
    host.postChanged();
}

}  // namespace qn::host
