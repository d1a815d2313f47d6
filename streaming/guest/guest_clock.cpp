/*
 * Builds the real clock from two stateless functions, so copies of it can be used independently.
 */
#include "streaming/guest/guest_clock.h"

#include <chrono>
#include <thread>

#include "foundation/ids.h"

namespace qn::guest {

GuestClock steadyGuestClock() {
    return {
        [] { return steadyMilliseconds(); },
        [](unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); },
    };
}

}  // namespace qn::guest
