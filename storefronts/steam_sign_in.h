#pragma once
// Signing in to a Steam account the way the Steam Mobile app does: account name and password
// (the password RSA-encrypted with Steam's key), or a QR code scanned in the app; then a Steam
// Guard or e-mail code when Steam asks for one, and polling until Steam hands out tokens. On
// success the refresh and access tokens go to the keyring, the Steam id and a display name to
// the settings.
//
// Every operation blocks (requests, and sleeps while waiting): worker threads only. At most one
// sign-in is pending in the process; operations on different threads share it through whole-record
// copies under its own lock, never held across a request or a sleep. Failures come back as a
// Failed step, never as an exception.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storefronts/sleeper.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {

// A sign-in Steam has accepted but not finished.
struct SteamAuthSession {
    std::string clientId;           // replaced by "new_client_id" while polling
    std::string requestId;
    std::string steamId;            // empty for QR sign-ins: Steam does not know the account yet
    std::string associatedMessage;  // the first non-empty one among the allowed confirmations
    std::string challengeUrl;       // the QR code's text; replaced by "new_challenge_url"
    // Confirmation types in answer order: 1 none needed, 2 e-mail code, 3 Steam Guard code from
    // the app, 4 approval in the app; others have no effect.
    std::vector<int> allowedConfirmations;
};

enum class SteamSignInState : int { SignedIn = 0, NeedsGuardCode = 1, NeedsEmailCode = 2, Waiting = 3, Failed = 4 };

struct SteamSignInStep {
    SteamSignInState state = SteamSignInState::Failed;
    // NeedsGuardCode: the approval hint when the app may approve too; Waiting after a poll: the
    // current challenge URL; Failed: the message to show; else empty.
    std::string text;
    std::string detail;  // the pending sign-in's associated message while a sign-in goes on
};

// Reads a begin answer's "response". Throws StoreError "Steam response could not be read." when
// the client or request id is missing. A Steam id that is not all digits is left out.
SteamAuthSession parseSteamAuthSession(const nlohmann::json& response);
// What the sign-in asks for next: a guard code, an e-mail code, or waiting.
SteamSignInStep nextSteamStep(const SteamAuthSession& session);
// The six device fields every begin request carries ("Quarn on <computer name>").
FormFields steamDeviceDetails();

// Starts a password sign-in, replacing any pending one. When Steam needs no confirmation the
// step is that of an immediate poll.
SteamSignInStep signInToSteam(const std::string& accountName, const std::string& password);
// Starts a QR sign-in, replacing any pending one; returns the challenge URL, or "" with `why`
// set (also "" with `why` untouched when Steam sent no URL).
std::string beginSteamQrSignIn(std::string& why);
// Sends the code (trimmed, upper-cased) for the pending password sign-in, then polls up to six
// times a second apart until the sign-in is no longer waiting.
SteamSignInStep submitSteamGuardCode(const std::string& code, const Sleeper& sleep = sleepMilliseconds);
// Asks Steam once whether the pending sign-in is done; stores the account when it is.
SteamSignInStep pollSteamSignIn();
// Forgets the pending sign-in, if any.
void resetSteamSession();

}  // namespace qn::storefronts
