// Host this PC: the guest window turns this PC into a host, in this process, and approves the
// pairing requests of the devices that want to join it.
#include <algorithm>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/window_texts.h"
#include "platform/system_checks.h"
#include "streaming/host/host.h"
#include "streaming/host/local_addresses.h"

namespace qn::guest {

void GuestApp::startHosting() {
    if (hosting) {
        stopHosting();
        return;
    }
    if (inSession()) return;
    // The host calls these on its own threads, sometimes under its locks: they only record and
    // post. Which request the prompt shows is read from the host on the window's thread.
    HostCallbacks callbacks;
    callbacks.status = [this](const std::string& text) { setStatus(text); };
    callbacks.pairRequest = [this](const std::string&, const std::string&) { post(GuestMessage::kPairRequested); };
    // A request that stops waiting (cancelled, expired, dropped for room) leaves the prompt.
    callbacks.changed = [this] { post(GuestMessage::kPairRequested); };
    std::string why;
    if (!host::start(callbacks, why)) {
        setStatus(why.empty() ? "Could not start hosting." : why);
        return;
    }
    hosting = true;
    hostingAddress = host::localAddresses();
    hostingPads = platform::virtualPadsAvailable();
}

void GuestApp::stopHosting() {
    if (!hosting) return;
    host::stop();
    hosting = false;
    waitingPairRequests.clear();
    showPairRequest(std::nullopt);
    setStatus("Stopped hosting.");
}

void GuestApp::showPairRequest(const std::optional<host::PairRequest>& request) {
    shownPairRequest = request;
    const std::string prompt = request ? pairPromptText(request->name, request->address) : "";
    {
        MutexLock lock(statusLock);
        pairPrompt = prompt;
    }
    if (!prompt.empty()) setStatus(prompt);
}

void GuestApp::pairRequested() {
    if (!hosting) return;
    std::vector<host::PairRequest> waiting = host::pendingPairRequests();
    // In the order they were asked: a device that keeps asking anew under a name it took cannot
    // push the one the user expects off the prompt, and one that renews its request keeps its
    // place only until the user passes over it.
    std::sort(waiting.begin(), waiting.end(),
              [](const host::PairRequest& a, const host::PairRequest& b) { return a.serial < b.serial; });
    waitingPairRequests = waiting;
    const std::optional<host::PairRequest> shown = shownPairRequest;
    if (shown && std::find(waiting.begin(), waiting.end(), *shown) != waiting.end()) {
        return;  // the prompt stays on what the user is reading
    }
    const bool wasShown = shown.has_value();
    showPairRequest(waiting.empty() ? std::nullopt : std::optional<host::PairRequest>(waiting.front()));
    if (wasShown && !pairPending()) setStatus(kPairRequestGoneText);
}

void GuestApp::approvePairRequest() {
    if (!pairRequestOnScreen) return;
    const host::PairRequest seen = *pairRequestOnScreen;
    approvePairRequest(seen);
}

void GuestApp::ignorePairRequest(const host::PairRequest& seen) {
    if (!hosting) return;
    const bool ignored = host::dismissPairRequest(seen);
    // The prompt moves on without saying the request is gone: the user sent it away.
    if (ignored && shownPairRequest == seen) shownPairRequest.reset();
    pairRequested();
    if (ignored && !pairPending()) setStatus(ignoredRequestText(seen.name, seen.address));
}

void GuestApp::approvePairRequest(const host::PairRequest& shown) {
    if (!hosting) return;
    if (!host::approvePairing(shown)) {
        // It changed since the user saw it: shown again as it is now (or the next), not paired.
        if (shownPairRequest == shown) shownPairRequest.reset();
        pairRequested();
        if (!pairPending()) setStatus(kPairRequestGoneText);
        return;
    }
    // The next request, if one waits, is shown once the host says the list changed.
    showPairRequest(std::nullopt);
    setStatus("Paired " + (shown.name.empty() ? std::string("the device") : shown.name) +
              ". Their Quarn guest will open the stream.");
}

}  // namespace qn::guest
