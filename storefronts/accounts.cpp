#include "storefronts/accounts.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/credentials.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn::storefronts {
namespace {

constexpr const char* kService = "storefronts";
constexpr const char* kSteamIdKey = "Storefronts.Steam.SteamID";
constexpr const char* kSteamAccessToken = "steam.accessToken";
constexpr const char* kSteamApiKey = "steam.apiKey";

std::string accountNameKey(Storefront store) {
    return std::string("Storefronts.") + storefrontKey(store) + ".AccountName";
}

std::string refreshTokenKey(Storefront store) {
    return std::string(storefrontKey(store)) + ".refreshToken";
}

std::string clientIdKey(Storefront store) {
    return store == Storefront::Epic ? "Storefronts.Epic.ClientID" : "Storefronts.GOG.ClientID";
}

std::string clientSecretKey(Storefront store) {
    return std::string(storefrontKey(store)) + ".clientSecret";
}

// The stores' public launcher clients, which every open-source client of these stores carries.
struct BuiltInClient {
    const char* id;
    const char* secret;
};
constexpr BuiltInClient kEpicClient{"34a02cf8f4414e29b15921876da36f9a", "daafbccc737745039dffe53d94fc76cf"};
constexpr BuiltInClient kGogClient{"46899977096215655",
                                   "9d85c43b1482497dbbce61f6e4aa173a433796eeae2ca8c5f6129f2dc4de46d9"};

const BuiltInClient& builtInClient(Storefront store) {
    return store == Storefront::Epic ? kEpicClient : kGogClient;
}

void setOrRemove(const std::string& key, const std::string& value) {
    Settings::instance().set(key, value.empty() ? nlohmann::json() : nlohmann::json(value));
}

}  // namespace

std::string readSecret(const std::string& key) {
    std::string unreachable;  // an unreachable keyring reads as no secret: signed out
    return credentials::read(kService, key, unreachable).value_or(std::string());
}

bool writeSecret(const std::string& key, const std::string& value, std::string& why) {
    return credentials::write(kService, key, value, why);
}

std::string steamApiKey() {
    return readSecret(kSteamApiKey);
}

bool setSteamApiKey(const std::string& key, std::string& why) {
    return writeSecret(kSteamApiKey, trim(key), why);
}

std::string refreshToken(Storefront store) {
    return readSecret(refreshTokenKey(store));
}

bool setRefreshToken(Storefront store, const std::string& token, std::string& why) {
    return writeSecret(refreshTokenKey(store), token, why);
}

std::string oauthClientId(Storefront store) {
    const std::string saved = savedOauthClientId(store);
    return saved.empty() ? builtInClient(store).id : saved;
}

std::string savedOauthClientId(Storefront store) {
    return trim(Settings::instance().getString(clientIdKey(store), ""));
}

void setOauthClientId(Storefront store, const std::string& id) {
    Settings::instance().setStringOrErase(clientIdKey(store), id);
}

std::string oauthClientSecret(Storefront store, std::string& why) {
    std::string reason;
    const std::string saved = savedOauthClientSecret(store, reason);
    // Without an answer from the keyring a saved secret may exist: the built-in one could be the
    // wrong half of the pair, so none is given.
    if (!reason.empty()) {
        why = reason;
        return {};
    }
    return saved.empty() ? builtInClient(store).secret : saved;
}

std::string savedOauthClientSecret(Storefront store, std::string& why) {
    return credentials::read(kService, clientSecretKey(store), why).value_or(std::string());
}

bool setOauthClientSecret(Storefront store, const std::string& secret, std::string& why) {
    return writeSecret(clientSecretKey(store), trim(secret), why);
}

std::string steamId() {
    // The id goes into request addresses as it is: anything but digits counts as no id.
    std::string id = Settings::instance().getString(kSteamIdKey, "");
    return isAllDigits(id) ? id : std::string();
}

void setSteamId(const std::string& id) {
    setOrRemove(kSteamIdKey, id);
}

std::string accountName(Storefront store) {
    const std::string name = Settings::instance().getString(accountNameKey(store), "");
    if (name.empty() && store == Storefront::Steam) return steamId();
    return name;
}

void setAccountName(Storefront store, const std::string& name) {
    setOrRemove(accountNameKey(store), name);
}

bool isSignedIn(Storefront store) {
    if (store != Storefront::Steam) return !refreshToken(store).empty();
    // Without an account id no owned list can be asked for, whatever secrets remain.
    if (steamId().empty()) return false;
    return !refreshToken(store).empty() || !steamApiKey().empty();
}

bool signOut(Storefront store, std::string& why) {
    bool done = true;
    std::string reason;
    if (store == Storefront::Steam) {
        setSteamId("");
        done = writeSecret(kSteamAccessToken, "", reason) && done;
    }
    // Every step runs even after a refusal, so as much as possible of the account is gone.
    std::string tokenReason;
    if (!setRefreshToken(store, "", tokenReason)) {
        done = false;
        if (reason.empty()) reason = tokenReason;
    }
    setAccountName(store, "");
    why = done ? std::string() : reason;
    return done;
}

}  // namespace qn::storefronts
