/*
 * Starts, stops and reports on the one relay a running host may have. Starting makes the record
 * with the clock in use and gives it a set-up thread; stopping takes the record out of the host
 * and then ends it. The running host's lock is taken before the host's relay lock, and the relay's
 * own mutex guards what the status reads.
 */
#include "streaming/host/relay/relay_control.h"

#include <functional>
#include <system_error>
#include <thread>

#include "foundation/guarded.h"
#include "platform/mutex.h"
#include "streaming/host/host_record.h"
#include "streaming/host/relay/relay_http.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/relay/relay_tunnel.h"
#include "streaming/host/running_host.h"

namespace qn::host {

namespace {

// The clock new relays use.
Guarded<RelayClock> relayClockInUse{systemRelayClock()};

}  // namespace

RelayClock setRelayClock(RelayClock clock) { return relayClockInUse.exchange(std::move(clock)); }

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
        // The temporary from lock() lives to the end of this statement, so the clock cannot be
        // exchanged while the record is being made from it.
        auto relay = std::make_shared<Relay>(running.host, *relayClockInUse.lock(), handleRelayConnection);
        try {
            // std::thread copies its arguments, so the reference is wrapped. The record must
            // therefore outlive the thread.
            relay->runThread = std::thread(runRelay, std::ref(*relay));
        } catch (const std::system_error& e) {
            why = std::string("Could not start remote co-op: ") + e.what();
            return false;
        }
        host.relay = std::move(relay);
    }
    host.postChanged();
    return true;
}

void stopRelay() {
    std::shared_ptr<Host> host;
    std::shared_ptr<Relay> relay;
    {
        RunningHost& running = runningHost();
        MutexLock lock(running.lock);
        host = running.host;
        if (!host) return;
        MutexLock relayLock(host->relayMutex);
        // Once moved out, the host has no relay and a new start may go ahead while this one is
        // still ending.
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
