#pragma once
// The controller sender of a direct session: polls the player's controller (or keyboard) every
// 8 ms and sends it to the host's input port as a QNG1 datagram whenever it changes and at least
// every 50 ms, so the host's pad stays fresh over a lossy network without a flood while nothing
// changes; at the end one all-released report lets go of everything the player still held.
#include <cstdint>
#include <functional>
#include <string>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_clock.h"

namespace qn::guest {

// When a polled report goes out: the first one, any change (buttons and the six axes compared
// exactly), and a repeat once 50 ms passed since the last send. Times are milliseconds wrapping at
// 2^32.
struct ReportPacer {
    bool due(const PadReport& report, uint32_t nowMs) const;
    void sent(const PadReport& report, uint32_t nowMs);

    bool first = true;
    PadReport last;
    uint32_t lastMs = 0;
};

// The input thread of a direct session: runs until app.stopRequested is set. host is a name or an
// address; port is the host's input port (28768 unless the stream start said otherwise). Ends at
// once, sending nothing, when the host cannot be resolved or no socket can be made.
void runInputSender(GuestApp& app, const std::string& host, uint16_t port,
                    const GuestClock& clock = steadyGuestClock());

}  // namespace qn::guest
