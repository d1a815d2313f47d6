/*
 * After the first call, SIGTERM and SIGINT no longer end the process but set one shared flag for
 * callers to poll.
 */
#include "platform/signals.h"

#include <csignal>
#include <mutex>

namespace qn::platform {
namespace {

std::atomic<bool> requested{false};
// With a lock inside, the handler could deadlock on the very thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal(int) { requested = true; }

}  // namespace

const std::atomic<bool>& catchTerminationRequests() {
    static std::once_flag once;
    // Later calls install nothing and return the same flag, which is never cleared here.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    });
    return requested;
}

}  // namespace qn::platform
