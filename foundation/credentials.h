#pragma once
// Secrets (service passwords, API keys, tokens) in the system keyring, one per service and key.
// Never in settings.json, never in the library, never in a plain file: when the keyring cannot
// be reached a write fails and says why.
#include <optional>
#include <string>

namespace qn::credentials {

// The label the keyring shows for the secret: "Quarn/" + service + "/" + key.
std::string targetName(const std::string& service, const std::string& key);

// The stored value; none when nothing (or an empty value) is stored, or when the keyring cannot
// be asked. In that last case `why` receives the reason; otherwise it is cleared.
std::optional<std::string> read(const std::string& service, const std::string& key, std::string& why);

// Stores the value, replacing an older one; no value or an empty one deletes the secret
// (deleting one that does not exist succeeds). False when the keyring could not do it, with a
// reason for the user in `why` (cleared when it succeeds); an older secret then stays as it was.
bool write(const std::string& service, const std::string& key, const std::optional<std::string>& value,
           std::string& why);

}  // namespace qn::credentials
