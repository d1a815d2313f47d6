#pragma once
// Remote co-op as the Streaming tab reaches it: start and end it for the running host, read its
// status, and (for tests) the clock the next relay uses.
#include <cstdint>
#include <string>

namespace qn::host {

struct RelayClock;  // relay_record.h

struct RelayStatus {
    bool active = false;  // remote co-op runs (also while starting or after its start failed)
    bool starting = false;
    std::string inviteLine;  // "QUARN1 <code> <https address>"; empty until ready and after failures
    std::string statusText;
    int32_t guestCount = 0;  // guests that joined through the relay and are connected
};

// Starts remote co-op for the running host: the relay on TCP 8787 and the network connector. True
// at once (progress and failures arrive as status text); true and nothing more when it runs
// already; false with "Start hosting first." when no host runs.
bool startRelay(std::string& why);
// Ends remote co-op: its players leave, their pads go, "Remote co-op ended." is posted.
void stopRelay();
RelayStatus relayStatus();

// The clock relays made from now on use; returns the one before.
RelayClock setRelayClock(RelayClock clock);

}  // namespace qn::host
