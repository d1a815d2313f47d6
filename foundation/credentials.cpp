#include "foundation/credentials.h"

#include <utility>

#include "foundation/guarded.h"
#include "foundation/log.h"
#include "platform/keyring.h"

namespace qn::credentials {
namespace {

constexpr const char* kUnavailable = "The system keyring is not available: ";

// What the last look at the keyring found, in the keyring's own words: a write's message and the
// state's problem are both made from them.
struct Learnt {
    bool known = false;
    bool unreachable = false;
    std::string reason;  // "" while it answers
};

Guarded<Learnt>& learnt() {
    static Guarded<Learnt> value;
    return value;
}

// A message ends as a sentence, whatever the keyring's words end with.
std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
    return text;
}

std::string unavailable(const std::string& reason) {
    return sentence(kUnavailable + reason);
}

// The reason a keyring found unreachable gave; "" while it may be asked.
std::string unreachableReason() {
    auto locked = learnt().lock();
    return locked->unreachable ? locked->reason : std::string();
}

void remember(bool unreachable, const std::string& reason) {
    const bool changed = [&] {
        auto locked = learnt().lock();
        const bool differs = !locked->known || locked->reason != reason;
        *locked = Learnt{true, unreachable, reason};
        return differs;
    }();
    if (changed) log(reason.empty() ? "System keyring: it answers" : "System keyring: " + reason);
}

}  // namespace

std::string targetName(const std::string& service, const std::string& key) {
    return "Quarn/" + service + "/" + key;
}

std::optional<std::string> read(const std::string& service, const std::string& key, std::string& why) {
    why.clear();
    if (const std::string reason = unreachableReason(); !reason.empty()) {
        why = unavailable(reason);
        return std::nullopt;
    }
    platform::KeyringLookup found = platform::keyringLookup(service, key);
    if (found.unreachable) remember(true, found.error);
    if (!found.error.empty()) why = unavailable(found.error);
    if (!found.value || found.value->empty()) return std::nullopt;
    hideInLog(*found.value);
    return found.value;
}

bool write(const std::string& service, const std::string& key, const std::optional<std::string>& value,
           std::string& why) {
    std::string reason = unreachableReason();
    bool deleting = !value || value->empty();
    if (!deleting) hideInLog(*value);
    bool ok = false;
    if (reason.empty()) {
        platform::KeyringFailure failure = platform::KeyringFailure::Refused;
        ok = deleting ? platform::keyringClear(service, key, failure, reason)
                      : platform::keyringStore(service, key, targetName(service, key), *value, failure, reason);
        if (!ok && failure == platform::KeyringFailure::Unreachable) remember(true, reason);
    }
    why.clear();
    if (ok) return true;
    // Names the service only: neither the key nor the value goes into the log.
    log("system keyring " + std::string(deleting ? "delete" : "write") + " failed for " + service + " (" +
        reason + ")");
    why = sentence(std::string(deleting ? "Could not remove the secret from the system keyring: "
                                        : "Could not save the secret in the system keyring: ") +
                   reason);
    return false;
}

KeyringState keyringState() {
    const Learnt now = *learnt().lock();
    KeyringState state;
    state.known = now.known;
    state.unreachable = now.unreachable;
    if (!now.reason.empty()) state.problem = unavailable(now.reason);
    return state;
}

KeyringState lookAtKeyring() {
    // The same question the pages that keep secrets ask (a lookup), so that the state never says the
    // keyring answers where a page then finds it cannot keep passwords.
    const platform::KeyringLookup found = platform::keyringLookup("Quarn", "FirstRunCheck");
    remember(found.unreachable, found.error);
    return keyringState();
}

}  // namespace qn::credentials
