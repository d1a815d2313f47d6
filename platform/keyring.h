#pragma once
// The user's keyring (the desktop's Secret Service): one secret per service and key.
// Calls block until the keyring answers; any thread may make them.
#include <optional>
#include <string>

namespace qn::platform {

struct KeyringLookup {
    std::optional<std::string> value;  // the stored bytes; none when nothing is stored
    // Set when the keyring could not be asked, or answers but cannot keep secrets at all (it has
    // no keyring to keep them in): then nothing stored is not the same as nothing found.
    std::string error;
};

KeyringLookup keyringLookup(const std::string& service, const std::string& key);
// Creates or replaces the secret. False with a reason in `why` when the keyring is
// unreachable, locked, refuses it or cannot keep secrets at all.
bool keyringStore(const std::string& service, const std::string& key, const std::string& label,
                  const std::string& value, std::string& why);
// Deleting a secret that does not exist succeeds; false with a reason only when the keyring
// could not be asked.
bool keyringClear(const std::string& service, const std::string& key, std::string& why);

}  // namespace qn::platform
