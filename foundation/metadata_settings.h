#pragma once
// Sign-in data of the cover and metadata services and ScreenScraper's region preferences.
// Identifiers and switches live in the settings under "Metadata."; passwords and API keys live
// in the system keyring under the service "metadata". Nothing is cached: every call reads anew.
#include <string>
#include <vector>

namespace qn::metadata {

struct Region {
    std::string code;         // lower-case ASCII, e.g. "eu"
    std::string displayName;  // e.g. "Europe"
};

// Whether ScreenScraper can be asked at all, and when not, why (for the user).
struct ProviderStatus {
    bool configured = false;
    std::string reason;  // empty when configured
};

// Settings::getString of the key with default "", trimmed.
std::string settingString(const std::string& key);

// ScreenScraper needs a developer login of the user's own: none is built in.
std::string storedScreenScraperDevId();
std::string screenScraperDevId();
std::string screenScraperUserId();
std::string igdbClientId();

// The secret of service "metadata" under the key, trimmed; "" when there is none.
std::string readSecret(const std::string& key);
// Trims the value; stores it when not empty, deletes the secret when empty. False when the
// keyring could not do it, with the reason in `why`.
bool writeSecret(const std::string& key, const std::string& value, std::string& why);

std::string storedScreenScraperDevPassword();
std::string screenScraperDevPassword();
std::string screenScraperUserPassword();
std::string igdbClientSecret();
std::string theGamesDbApiKey();
std::string steamGridDbApiKey();

// Why the keyring that holds these secrets cannot be asked ("The system keyring is not available:
// ..."), or "" when it answers.
std::string keyringProblem();

// Configured when both a developer id and a developer password are stored.
ProviderStatus screenScraperStatus();

// Each stores its identifier (erased when blank) and its secret (deleted when blank); the result
// is the secret's, as writeSecret gives it.
bool setScreenScraperDevLogin(const std::string& devId, const std::string& devPassword,
                              std::string& why);
bool setScreenScraperUserLogin(const std::string& userId, const std::string& userPassword,
                               std::string& why);
bool setIgdbLogin(const std::string& clientId, const std::string& clientSecret, std::string& why);
bool setTheGamesDbApiKey(const std::string& key, std::string& why);
bool setSteamGridDbApiKey(const std::string& key, std::string& why);

bool autoSelectAmbiguity();  // default false
void setAutoSelectAmbiguity(bool value);
bool onlyScanMissing();  // default true
void setOnlyScanMissing(bool value);

// The 12 ScreenScraper regions; their order is the default priority.
const std::vector<Region>& regionTable();
// The display name of the code (exact match), else the code itself.
std::string regionDisplayName(const std::string& code);
// The known codes of the list (trimmed, lower-cased, first occurrence) followed by every other
// table code in table order: always all 12 codes once each.
std::vector<std::string> normalizeRegionPriority(const std::vector<std::string>& codes);
std::vector<std::string> regionPriority();
// Stores the normalised order and its first code as the preferred region.
void setRegionPriority(const std::vector<std::string>& codes);
// The game's own region first (even when not a table code), then the user's order without it.
std::vector<std::string> regionTryOrder(const std::string& gameRegion);

}  // namespace qn::metadata
