// Host this PC: the guest window turns this PC into a host, in this process, and approves the
// pairing requests of the devices that want to join it.
#include "streaming/guest/guest_app.h"
#include "streaming/host/host.h"

namespace qn::guest {

void GuestApp::startHosting() {
    if (hosting) {
        stopHosting();
        return;
    }
    if (inSession()) return;
    // The host calls these on its own threads, sometimes under its locks: they only record and post.
    HostCallbacks callbacks;
    callbacks.status = [this](const std::string& text) { setStatus(text); };
    callbacks.pairRequest = [this](const std::string& askingId, const std::string& name) {
        {
            MutexLock lock(pairLock);
            pendingPairId = askingId;
            pendingPairName = name;
        }
        post(GuestMessage::kPairRequested);
    };
    std::string why;
    if (!host::start(callbacks, why)) {
        setStatus(why.empty() ? "Could not start hosting." : why);
        return;
    }
    hosting = true;
    pairPending = false;
}

void GuestApp::stopHosting() {
    if (!hosting) return;
    host::stop();
    hosting = false;
    pairPending = false;
    setStatus("Stopped hosting.");
}

void GuestApp::pairRequested() {
    std::string name;
    {
        MutexLock lock(pairLock);
        name = pendingPairName;
    }
    pairPending = true;
    setStatus((name.empty() ? std::string("A device") : name) + " wants to join. Click Pair.");
}

void GuestApp::approvePairRequest() {
    std::string askingId, name;
    {
        MutexLock lock(pairLock);
        askingId = pendingPairId;
        name = pendingPairName;
    }
    host::approvePairing(askingId);
    pairPending = false;
    setStatus("Paired " + (name.empty() ? std::string("the device") : name) + ". Their Quarn guest will open the stream.");
}

}  // namespace qn::guest
