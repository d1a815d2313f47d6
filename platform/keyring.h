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
    // No keyring service can be reached in this session at all (no session bus, or none on it):
    // the error says so in plain words, with what to start or install.
    bool unreachable = false;
};

// Why a write or delete failed: no keyring service could be reached in the session, or the
// keyring answered and refused (locked, no keyring to keep secrets in, an error of its own).
enum class KeyringFailure { Refused, Unreachable };

KeyringLookup keyringLookup(const std::string& service, const std::string& key);
// Creates or replaces the secret. False with the kind and a reason in `why` when the keyring is
// unreachable, locked, refuses it or cannot keep secrets at all.
bool keyringStore(const std::string& service, const std::string& key, const std::string& label,
                  const std::string& value, KeyringFailure& failure, std::string& why);
// Deleting a secret that does not exist succeeds; false with the kind and a reason only when the
// keyring could not be asked.
bool keyringClear(const std::string& service, const std::string& key, KeyringFailure& failure, std::string& why);

}  // namespace qn::platform
