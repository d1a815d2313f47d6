#pragma once
// Secrets (service passwords, API keys, tokens) in the system keyring, one per service and key.
// Never in settings.json, never in the library, never in a plain file: when the keyring cannot
// be reached a write fails and says why.
//
// Every call here may wait on the keyring (over the session bus; without one, finding out starts a
// program and waits for it): none is made on the UI thread. What the keyring's state is, the pages
// read from keyringState(), which is learnt off the UI thread (lookAtKeyring on a job) when the
// program starts and again only when the user asks. Once no keyring service is found in the
// session, reads and writes say so at once without asking again, until the next look.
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

// What is known of the keyring.
struct KeyringState {
    bool known = false;  // looked at since the program started (by lookAtKeyring, or a read or write)
    // "" while it answers and keeps secrets; else why not, for the user ("The system keyring is not
    // available: ...", what a read's `why` says).
    std::string problem;
    bool unreachable = false;  // no keyring service can be reached in this session at all
};

// Any thread; never waits.
KeyringState keyringState();
// Asks the keyring whether it answers and keeps secrets, and keeps what it learnt (a keyring found
// unreachable before is asked again). Blocks on the keyring.
KeyringState lookAtKeyring();

}  // namespace qn::credentials
