#include "foundation/credentials.h"

#include "foundation/log.h"
#include "platform/keyring.h"

namespace qn::credentials {

std::string targetName(const std::string& service, const std::string& key) {
    return "Quarn/" + service + "/" + key;
}

std::optional<std::string> read(const std::string& service, const std::string& key, std::string& why) {
    platform::KeyringLookup found = platform::keyringLookup(service, key);
    why.clear();
    if (!found.error.empty()) why = "The system keyring is not available: " + found.error;
    if (!found.value || found.value->empty()) return std::nullopt;
    hideInLog(*found.value);
    return found.value;
}

bool write(const std::string& service, const std::string& key, const std::optional<std::string>& value,
           std::string& why) {
    std::string reason;
    bool deleting = !value || value->empty();
    if (!deleting) hideInLog(*value);
    bool ok = deleting ? platform::keyringClear(service, key, reason)
                       : platform::keyringStore(service, key, targetName(service, key), *value, reason);
    why.clear();
    if (ok) return true;
    // Names the service only: neither the key nor the value goes into the log.
    log("system keyring " + std::string(deleting ? "delete" : "write") + " failed for " + service + " (" +
        reason + ")");
    why = std::string(deleting ? "Could not remove the secret from the system keyring: "
                               : "Could not save the secret in the system keyring: ") +
          reason;
    return false;
}

}  // namespace qn::credentials
