// The relay record, its texts, its end, and the host functions that start, read and stop it.
#include "streaming/host/relay.h"

#include <system_error>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/media_cutoff.h"
#include "streaming/host/host.h"
#include "streaming/host/host_record.h"
#include "streaming/host/running_host.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"

namespace qn::host {

namespace {

// finish() puts this up when it is given an empty text, so a failure has to bring its own words.
const char* const kInstructions =
    "Send the invite line to your friends. Up to 7 can join with it. Leave Quarn open; when they join, launch the "
    "game.";

constexpr auto kConnectorGrace = std::chrono::seconds(2);

// The clock new relays use.
struct ClockSlot {
    Mutex mutex;
    RelayClock clock QN_GUARDED_BY(mutex) = systemRelayClock();
};

// The slot is built on the first call, once even if threads race for it, so it does not depend on
// the order in which globals are set up.
ClockSlot& clockSlot() {
    static ClockSlot slot;
    return slot;
}

// A thread that was never started is not joinable, and joining it would throw. shutdown() meets
// such threads when set-up failed or was stopped early.
void joinIfStarted(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

}  // namespace

RelayClock systemRelayClock() {
    return {steadyMilliseconds, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

// The swap leaves the former clock in the parameter, which is handed back so a test can restore
// it. Relays already made keep the clock they were given.
RelayClock setRelayClock(RelayClock clock) {
    ClockSlot& slot = clockSlot();
    MutexLock lock(slot.mutex);
    std::swap(slot.clock, clock);
    return clock;
}

// The host owns the relay through a shared pointer, so the way back is weak; two strong ones would
// keep both alive for good. The pool's callback holds this object's address, so the pool has to
// stop before the relay goes.
Relay::Relay(std::weak_ptr<Host> owner, RelayClock relayClock)
    : host(std::move(owner)),
      clock(std::move(relayClock)),
      sessionId(newGuid()),
      statusText("Starting the relay on this PC..."),
      connections("Remote co-op", kRelayConnectionShares,
                  [this](ConnectionPool::Connection& connection) { handleConnection(connection); }) {}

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

// Line, text and the starting flag change under one lock, so relayStatus() cannot read a new
// invite line beside an old text. The host is told after the lock is released.
void Relay::finish(const std::string& line, const std::string& text) {
    const std::string shown = text.empty() ? kInstructions : text;
    {
        MutexLock lock(mutex);
        starting = false;
        inviteLine = line;
        statusText = shown;
    }
    if (std::shared_ptr<Host> h = lockHost()) {
        h->postStatus(shown);
        h->postChanged();
    }
}

// Only the first call does the work; a later one returns at the flag. The order matters: set-up
// ends first, then the threads it may have started, then the guests' connections, and the seats
// are given up last.
void Relay::shutdown() {
    std::vector<std::string> leaving;
    {
        MutexLock lock(mutex);
        if (shutDown) return;
        shutDown = true;
        for (const auto& [id, guest] : guests) {
            if (guest->welcomed) leaving.push_back(guest->deviceId);
        }
    }
    {
        // The flag changes under the mutex the waiters use. Otherwise a thread that had just seen
        // it true, but was not yet asleep, would miss the signal.
        MutexLock lock(stopMutex);
        running.store(false);
    }
    stopSignal.notify_all();
    // The set-up thread sees the stop within one of its waits; after it, the threads it started
    // and the listener it opened are no longer being set up.
    joinIfStarted(runThread);
    listenSocket.shutdown();
    tunnel.end(kConnectorGrace);
    joinIfStarted(acceptThread);
    joinIfStarted(hostLoopThread);

    // Every guest's session ends with its connection, its seat kept for a reconnection.
    connections.stop();
    joinIfStarted(tunnelReaderThread);
    listenSocket.close();
    // Zero means no relay limit, so the next stream is not held to this one's last cut.
    relayBitrateCap.store(0);

    {
        // Read only now, because connections that were still ending could add deadlines until the
        // pool stopped.
        MutexLock lock(mutex);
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
        endMediaWithoutRight(*h, endedStreams);
    }
}

// The pads are brought up to date after shutdown() has taken the guests out of the session.
void endRelay(Host& host, Relay& relay) {
    relay.shutdown();
    updateVirtualPads(host);
    host.postStatus("Remote co-op ended.");
    host.postChanged();
}

// Locks are taken in the order running host, relay, clock. They are held until the new relay is
// stored, so two callers at once cannot start two.
bool startRelay(std::string& why) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) {
        why = "Start hosting first.";
        return false;
    }
    Host& host = *running.host;
    {
        MutexLock relayLock(host.relayMutex);
        if (host.relay) return true;
        RelayClock clock;
        {
            ClockSlot& slot = clockSlot();
            MutexLock clockLock(slot.mutex);
            clock = slot.clock;
        }
        auto relay = std::make_shared<Relay>(running.host, std::move(clock));
        try {
            relay->runThread = std::thread(&Relay::run, relay.get());
        } catch (const std::system_error& e) {
            // host.relay is still empty here, so a later call can try again.
            why = std::string("Could not start remote co-op: ") + e.what();
            return false;
        }
        host.relay = std::move(relay);
    }
    host.postChanged();
    return true;
}

// The relay is moved out under the locks but ended without them: shutdown() joins several threads,
// and relayStatus() would wait on the running host's lock all that time.
void stopRelay() {
    std::shared_ptr<Host> host;
    std::shared_ptr<Relay> relay;
    {
        RunningHost& running = runningHost();
        MutexLock lock(running.lock);
        host = running.host;
        if (!host) return;
        MutexLock relayLock(host->relayMutex);
        relay = std::move(host->relay);
    }
    if (relay) endRelay(*host, *relay);
}

RelayStatus relayStatus() {
    std::shared_ptr<Relay> relay;
    {
        RunningHost& running = runningHost();
        MutexLock lock(running.lock);
        if (!running.host) return {};
        relay = running.host->currentRelay();
    }
    if (!relay) return {};
    RelayStatus status;
    status.active = true;
    MutexLock lock(relay->mutex);
    status.starting = relay->starting;
    status.inviteLine = relay->inviteLine;
    status.statusText = relay->statusText;
    for (const auto& [id, guest] : relay->guests) status.guestCount += guest->welcomed ? 1 : 0;
    return status;
}

}  // namespace qn::host
