/*
 * Finds the quoted addresses in a relay's answer by plain text search, then asks the plain-http
 * ones for /health, each on its own thread. The threads share one flag under a mutex, so a single
 * winner writes the result. The call returns when the last thread has ended, not at the first good
 * answer.
 */
#include "streaming/guest/same_network_probe.h"

#include <thread>

#include "platform/mutex.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/invite_line.h"

namespace qn::guest {

std::vector<std::string> lanRelayList(const std::string& answer) {
    std::vector<std::string> addresses;
    if (answer.size() <= 10) return addresses;
    const size_t key = answer.find("\"lanRelays\"");
    if (key == std::string::npos) return addresses;
    const size_t open = answer.find('[', key);
    if (open == std::string::npos) return addresses;
    const size_t close = answer.find(']', open);
    if (close == std::string::npos) return addresses;
    size_t at = open + 1;
    for (;;) {
        // Only quotes are looked for, so in ["a", 5, "b"] the bare 5 is passed over and a and b
        // are kept.
        const size_t start = answer.find('"', at);
        if (start == std::string::npos || start >= close) break;
        const size_t end = answer.find('"', start + 1);
        if (end == std::string::npos || end >= close) break;
        addresses.push_back(answer.substr(start + 1, end - start - 1));
        at = end + 1;
    }
    return addresses;
}

bool probeSameNetworkRelays(const std::vector<std::string>& addresses, RemoteInvite& found,
                            const std::atomic<bool>& stop) {
    Mutex lock;
    bool answered = false;
    std::vector<std::thread> probes;
    for (size_t i = 0; i < addresses.size() && i < kMaxLanProbes; ++i) {
        const std::optional<RemoteInvite> endpoint = splitRelayAddress(addresses[i]);
        if (!endpoint || endpoint->https) continue;  // a secure address is never probed
        // `relay` is copied because `endpoint` ends with this loop pass; the rest is captured by
        // reference and outlives the threads through the joins below.
        probes.emplace_back([&, relay = *endpoint] {
            const HttpResult health =
                httpRequest(relay.host, relay.port, false, "GET", "/health", "", "", kLanProbeTimeoutMs, &stop);
            if (health.status != 200 || health.body.find("quarn-session") == std::string::npos) return;
            // Taken only after the request is done, so a slow address never holds up the others.
            MutexLock guard(lock);
            if (answered) return;
            answered = true;
            found = relay;
        });
    }
    for (std::thread& probe : probes) probe.join();
    return answered;
}

bool GuestApp::findSameNetworkRelay(const std::string& redeemAnswer, RemoteInvite& lan) {
    return probeSameNetworkRelays(lanRelayList(redeemAnswer), lan, stopRequested);
}

}  // namespace qn::guest
