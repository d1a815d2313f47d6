/*
 * Takes a Steam sign-in from its start to stored tokens. Both ways of starting put a session into
 * one process-wide slot, and every poll works from a copy of it: the request runs without the
 * lock, and the slot is changed afterwards only if it still holds the same request id. An answer
 * with a refresh token goes on to finishSignIn, which stores the account and empties the slot;
 * other answers only update the session's ids. Sending a guard code needs a session with a Steam
 * id and then uses the same poll.
 */
#include "storefronts/steam_sign_in.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/encoding.h"
#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/crypto.h"
#include "storefronts/accounts.h"
#include "storefronts/steam_auth.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Shared by the two answers a start depends on, the password key and the session itself.
constexpr const char* kSteamUnreadable = "Steam response could not be read.";

using PendingSession = std::optional<SteamAuthSession>;

// The one pending sign-in.
Guarded<PendingSession>& pending() {
    // Made on first use, which the language guarantees to happen once even when several threads
    // arrive together.
    static Guarded<PendingSession> state;
    return state;
}

// The lock is a temporary that lasts until the copy is made, so callers work on their own record
// and can run requests without holding it.
PendingSession pendingCopy() { return *pending().lock(); }

// Replaces whatever was pending without asking; a poll still running for the old sign-in notices
// by the request id.
void setPending(SteamAuthSession session) { *pending().lock() = std::move(session); }

// Whether the pending sign-in is still the one a request was made for: a new start or a reset
// while the request ran makes its answer stale.
bool isStillPending(const PendingSession& current, const SteamAuthSession& session) {
    // The client id would not do for this comparison, because a poll may replace it during the
    // same sign-in.
    return current && current->requestId == session.requestId;
}

bool allows(const SteamAuthSession& session, int type) {
    const std::vector<int>& types = session.allowedConfirmations;
    return std::find(types.begin(), types.end(), type) != types.end();
}

SteamSignInStep failed(std::string text) {
    return {SteamSignInState::Failed, std::move(text), {}};
}

// Runs an operation and turns the errors of Steam calls into a Failed step.
template <typename Operation>
SteamSignInStep reportingFailures(Operation operation) {
    // A Steam result code has to be turned into a text for the user, while a StoreError already
    // carries one.
    try {
        return operation();
    } catch (const SteamAuthError& error) {
        return failed(steamErrorText(error.eresult()));
    } catch (const StoreError& error) {
        return failed(error.message());
    }
}

// The persona name of the account; "" when Steam does not give one. Never fails the sign-in.
std::string personaName(const std::string& accessToken, const std::string& steamId) {
    http::Request request;
    request.url = steamApiBase() + "/ISteamUser/GetPlayerSummaries/v2/?access_token=" + urlEncode(accessToken) +
                  "&steamids=" + steamId;
    try {
        const json answer = requestJson("Steam", request);
        const auto response = answer.find("response");
        // Each level is checked before it is entered, and the list must not be empty because
        // front() on an empty array is undefined.
        if (response == answer.end() || !response->is_object()) return {};
        const auto players = response->find("players");
        if (players == response->end() || !players->is_array() || players->empty()) return {};
        return textMember(players->front(), "personaname");
    } catch (const StoreError&) {
        // The name is only for display, so the error is dropped and finishSignIn falls back to
        // another name.
        return {};
    }
}

// Stores what a finished sign-in brought. A token the keyring refuses fails the sign-in with the
// keyring's reason, so it is never reported done with nothing stored.
SteamSignInStep finishSignIn(const SteamAuthSession& session, const json& answer, const std::string& refresh) {
    const std::string account = textMember(answer, "account_name");
    const std::string access = textMember(answer, "access_token");
    // The id is read from the token and not from the session, since a QR session has none.
    const std::string id = steamIdFromToken(refresh);
    // Checked before the first write, so a token without an id leaves the stored account as it
    // was.
    if (id.empty()) return failed("Steam sign-in finished without an account ID.");
    std::string error;
    if (!setRefreshToken(Storefront::Steam, refresh, error)) return failed(error);
    if (!writeSecret("steam.accessToken", access, error)) {
        // Half an account would pair the new token with whatever id was stored before.
        std::string alsoRefused;  // the first refusal is the one the user hears of
        setRefreshToken(Storefront::Steam, "", alsoRefused);
        return failed(error);
    }
    // Set only once both tokens are stored, so a refused token does not change the id.
    setSteamId(id);
    std::string name;
    if (!access.empty() && !steamId().empty()) name = personaName(access, steamId());
    if (name.empty()) name = account;
    // The id was checked above, so this last fallback leaves a name that is not empty.
    if (name.empty()) name = id;
    setAccountName(Storefront::Steam, name);
    // Locked only after the name request is done. The failures above return before this, so they
    // leave the sign-in pending, and a sign-in started meanwhile has another request id and is
    // kept.
    const auto current = pending().lock();
    if (isStillPending(*current, session)) current->reset();
    return {SteamSignInState::SignedIn, {}, {}};
}

SteamSignInStep pollOnce() {
    const std::optional<SteamAuthSession> session = pendingCopy();
    if (!session) return failed("No Steam sign-in is in progress.");
    const json answer =
        steamAuthCall("PollAuthSessionStatus", {{"client_id", session->clientId}, {"request_id", session->requestId}},
                      /*useGet=*/false);
    const std::string refresh = textMember(answer, "refresh_token");
    // A refresh token is what marks the sign-in as done. This must come before the lock below,
    // because finishSignIn takes the same lock itself.
    if (!refresh.empty()) return finishSignIn(*session, answer, refresh);

    // Held from the check to the last change, so a reset or a new start cannot slip in between and
    // have its slot overwritten.
    const auto locked = pending().lock();
    if (!isStillPending(*locked, *session)) return failed({});  // cancelled or replaced while the request ran
    SteamAuthSession& current = **locked;
    // The next poll sends this id, so a replacement has to be kept; without one the old id stays
    // in use.
    if (const std::string id = textMember(answer, "new_client_id"); !id.empty()) current.clientId = id;
    if (const std::string url = textMember(answer, "new_challenge_url"); !url.empty()) current.challengeUrl = url;
    SteamSignInStep step = nextSteamStep(current);
    // nextSteamStep supplies the detail, but its state is overridden: after a poll the answer is
    // Waiting even if a code could be entered.
    step.state = SteamSignInState::Waiting;
    step.text = current.challengeUrl;
    return step;
}

}  // namespace

SteamAuthSession parseSteamAuthSession(const json& response) {
    SteamAuthSession session;
    session.clientId = textMember(response, "client_id");
    session.requestId = textMember(response, "request_id");
    // Polling sends both ids, so a session without either one could not be continued.
    if (session.clientId.empty() || session.requestId.empty()) throw StoreError(kSteamUnreadable);
    session.steamId = textMember(response, "steamid");
    if (!isAllDigits(session.steamId)) session.steamId.clear();
    const auto confirmations = response.find("allowed_confirmations");
    if (confirmations != response.end() && confirmations->is_array()) {
        for (const json& confirmation : *confirmations) {
            if (!confirmation.is_object()) continue;
            const auto type = confirmation.find("confirmation_type");
            if (type != confirmation.end() && type->is_number_integer()) {
                // Checked before narrowing to int: 4294967299 is 2^32 + 3 and could otherwise turn
                // into 3, a guard code. Unsigned values are compared as such, since a very large
                // one read as int64_t would look negative and could pass.
                const bool fits = type->is_number_unsigned()
                                      ? type->get<uint64_t>() <= INT_MAX
                                      : type->get<int64_t>() >= INT_MIN && type->get<int64_t>() <= INT_MAX;
                if (fits) session.allowedConfirmations.push_back(type->get<int>());
            }
            // Taken even when the entry's type was not usable; later messages do not replace the
            // first non-empty one.
            const std::string message = textMember(confirmation, "associated_message");
            if (session.associatedMessage.empty()) session.associatedMessage = message;
        }
    }
    session.challengeUrl = textMember(response, "challenge_url");
    return session;
}

SteamSignInStep nextSteamStep(const SteamAuthSession& session) {
    SteamSignInStep step;
    // The order of these tests decides, not the order of the answer: types 2 and 3 together ask
    // for the guard code, and type 4 alone just waits.
    step.state = allows(session, 3)   ? SteamSignInState::NeedsGuardCode
                 : allows(session, 2) ? SteamSignInState::NeedsEmailCode
                                      : SteamSignInState::Waiting;
    step.detail = session.associatedMessage;
    if (allows(session, 4) && step.state == SteamSignInState::NeedsGuardCode) {
        step.text = "Enter the code from the Steam Mobile app, or approve the sign-in there.";
    }
    return step;
}

// The name and platform type are sent twice, plainly and inside device_details, and must agree.
FormFields steamDeviceDetails() {
    const std::string device = "Quarn on " + computerName();
    return {
        {"device_friendly_name", device},
        {"platform_type", "3"},
        {"device_details[device_friendly_name]", device},
        {"device_details[platform_type]", "3"},
        {"device_details[os_type]", "-500"},
        {"device_details[gaming_device_type]", "528"},
    };
}

SteamSignInStep signInToSteam(const std::string& accountName, const std::string& password) {
    return reportingFailures([&]() -> SteamSignInStep {
        const json key = steamAuthCall("GetPasswordRSAPublicKey", {{"account_name", accountName}}, /*useGet=*/true);
        const std::string modulusHex = textMember(key, "publickey_mod");
        const std::string exponentHex = textMember(key, "publickey_exp");
        const std::string timestamp = textMember(key, "timestamp");
        if (modulusHex.empty() || exponentHex.empty() || timestamp.empty()) return failed(kSteamUnreadable);
        const std::optional<std::string> modulus = hexToBytes(modulusHex);
        const std::optional<std::string> exponent = hexToBytes(exponentHex);
        if (!modulus || !exponent) return failed(kSteamUnreadable);
        // The password's bytes are encrypted as they are; an empty result means the key could not
        // be used.
        const std::string encrypted = platform::rsaEncryptPkcs1(*modulus, *exponent, password);
        if (encrypted.empty()) return failed("Could not prepare the Steam password.");

        FormFields fields = steamDeviceDetails();
        // The timestamp goes back unchanged from the key answer, as it belongs to the key the
        // password was encrypted with.
        fields.insert(fields.end(), {
                                        {"account_name", accountName},
                                        {"encrypted_password", base64Encode(encrypted)},
                                        {"encryption_timestamp", timestamp},
                                        {"remember_login", "true"},
                                        {"persistence", "1"},
                                        {"website_id", "Mobile"},
                                    });
        const SteamAuthSession session =
            parseSteamAuthSession(steamAuthCall("BeginAuthSessionViaCredentials", fields, /*useGet=*/false));
        // Reached only with a readable answer, so a failed start leaves an earlier sign-in
        // pending. It must come before the poll below, which reads the slot.
        setPending(session);
        if (allows(session, 1)) return pollSteamSignIn();
        return nextSteamStep(session);
    });
}

std::string beginSteamQrSignIn(std::string& why) {
    try {
        const SteamAuthSession session =
            parseSteamAuthSession(steamAuthCall("BeginAuthSessionViaQR", steamDeviceDetails(), /*useGet=*/false));
        // Stored even if the challenge URL is empty; the sign-in can be polled without it.
        setPending(session);
        return session.challengeUrl;
    } catch (const SteamAuthError& failure) {
        why = steamErrorText(failure.eresult());
    } catch (const StoreError& failure) {
        why = failure.message();
    }
    return {};
}

SteamSignInStep submitSteamGuardCode(const std::string& code, const Sleeper& sleep) {
    const std::optional<SteamAuthSession> session = pendingCopy();
    if (!session || session->steamId.empty()) return failed("Steam did not return an account for this sign-in.");
    // Follows the priority of nextSteamStep, so the type sent matches the code the user was asked
    // for; with neither allowed it falls back to 3.
    const std::string codeType = allows(*session, 3) ? "3" : allows(*session, 2) ? "2" : "3";
    // The inner handler lets one result code through as success and rethrows the others to the
    // outer wrapper, which makes them a Failed step.
    const SteamSignInStep sent = reportingFailures([&]() -> SteamSignInStep {
        try {
            steamAuthCall("UpdateAuthSessionWithSteamGuardCode",
                          {{"client_id", session->clientId},
                           {"steamid", session->steamId},
                           {"code", toUpper(trim(code))},
                           {"code_type", codeType}},
                          /*useGet=*/false);
        } catch (const SteamAuthError& error) {
            if (error.eresult() != 29) throw;  // 29, a repeated request: the code was taken before
        }
        return {SteamSignInState::Waiting, {}, {}};
    });
    if (sent.state == SteamSignInState::Failed) return sent;

    SteamSignInStep step = sent;
    for (int poll = 0; poll < 6; ++poll) {
        step = pollSteamSignIn();
        // Leaves on success and on failure alike. Each poll that is still waiting is followed by a
        // pause, the sixth too, so a sign-in that stays pending takes at least six seconds.
        if (step.state != SteamSignInState::Waiting) break;
        sleep(1000);
    }
    return step;
}

SteamSignInStep pollSteamSignIn() {
    return reportingFailures(pollOnce);
}

void resetSteamSession() {
    // A poll already on its way is not stopped; if its answer is still waiting, it finds the slot
    // empty and is dropped.
    pending().lock()->reset();
}

}  // namespace qn::storefronts
