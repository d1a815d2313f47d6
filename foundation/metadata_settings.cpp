#include "foundation/metadata_settings.h"

#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn::metadata {
namespace {

const char* const kService = "metadata";

const char* const kDevIdKey = "Metadata.ScreenScraper.DevID";
const char* const kUserIdKey = "Metadata.ScreenScraper.UserID";
const char* const kIgdbClientIdKey = "Metadata.IGDB.ClientID";
const char* const kAutoSelectKey = "Metadata.ScreenScraper.AutoSelectAmbiguity";
const char* const kOnlyMissingKey = "Metadata.ScreenScraper.OnlyScanMissing";
const char* const kRegionPriorityKey = "Metadata.ScreenScraper.RegionPriority";
const char* const kPreferredRegionKey = "Metadata.ScreenScraper.PreferredRegion";

const char* const kDevPasswordSecret = "screenscraper.devPassword";
const char* const kUserPasswordSecret = "screenscraper.userPassword";
const char* const kIgdbSecret = "igdb.clientSecret";
const char* const kTheGamesDbSecret = "thegamesdb.apiKey";
const char* const kSteamGridDbSecret = "steamgriddb.apiKey";

std::string readTrimmed(const std::string& key, std::string& why) {
    return trim(credentials::read(kService, key, why).value_or(std::string()));
}

bool setLogin(const char* settingKey, const std::string& id, const char* secretKey, const std::string& secret,
              std::string& why) {
    Settings::instance().setStringOrErase(settingKey, id);
    return writeSecret(secretKey, secret, why);
}

bool contains(const std::vector<std::string>& list, const std::string& code) {
    for (const std::string& item : list) {
        if (item == code) return true;
    }
    return false;
}

}  // namespace

std::string settingString(const std::string& key) {
    return trim(Settings::instance().getString(key, ""));
}

std::string storedScreenScraperDevId() { return settingString(kDevIdKey); }
std::string screenScraperDevId() { return storedScreenScraperDevId(); }
std::string screenScraperUserId() { return settingString(kUserIdKey); }
std::string igdbClientId() { return settingString(kIgdbClientIdKey); }

std::string readSecret(const std::string& key) {
    std::string unreachable;  // an unreachable keyring reads as no secret
    return readTrimmed(key, unreachable);
}

bool writeSecret(const std::string& key, const std::string& value, std::string& why) {
    return credentials::write(kService, key, trim(value), why);
}

std::string storedScreenScraperDevPassword() { return readSecret(kDevPasswordSecret); }
std::string screenScraperDevPassword() { return storedScreenScraperDevPassword(); }
std::string screenScraperUserPassword() { return readSecret(kUserPasswordSecret); }
std::string igdbClientSecret() { return readSecret(kIgdbSecret); }
std::string theGamesDbApiKey() { return readSecret(kTheGamesDbSecret); }
std::string steamGridDbApiKey() { return readSecret(kSteamGridDbSecret); }

std::string keyringProblem() {
    std::string error;
    readTrimmed(kUserPasswordSecret, error);
    return error;
}

ProviderStatus screenScraperStatus() {
    bool hasId = !screenScraperDevId().empty();
    std::string keyringError;
    bool hasPassword = !readTrimmed(kDevPasswordSecret, keyringError).empty();
    if (hasId && hasPassword) return {true, {}};

    std::string reason = "ScreenScraper is not configured: ";
    if (!keyringError.empty()) {
        reason += "its developer password cannot be read. " + keyringError;
    } else if (!hasId && !hasPassword) {
        reason += "enter a ScreenScraper developer id and developer password.";
    } else if (!hasId) {
        reason += "enter a ScreenScraper developer id.";
    } else {
        reason += "enter a ScreenScraper developer password.";
    }
    return {false, reason};
}

bool setScreenScraperDevLogin(const std::string& devId, const std::string& devPassword, std::string& why) {
    return setLogin(kDevIdKey, devId, kDevPasswordSecret, devPassword, why);
}

bool setScreenScraperUserLogin(const std::string& userId, const std::string& userPassword, std::string& why) {
    return setLogin(kUserIdKey, userId, kUserPasswordSecret, userPassword, why);
}

bool setIgdbLogin(const std::string& clientId, const std::string& clientSecret, std::string& why) {
    return setLogin(kIgdbClientIdKey, clientId, kIgdbSecret, clientSecret, why);
}

bool setTheGamesDbApiKey(const std::string& key, std::string& why) {
    return writeSecret(kTheGamesDbSecret, key, why);
}

bool setSteamGridDbApiKey(const std::string& key, std::string& why) {
    return writeSecret(kSteamGridDbSecret, key, why);
}

bool autoSelectAmbiguity() { return Settings::instance().getBool(kAutoSelectKey, false); }
void setAutoSelectAmbiguity(bool value) { Settings::instance().set(kAutoSelectKey, value); }
bool onlyScanMissing() { return Settings::instance().getBool(kOnlyMissingKey, true); }
void setOnlyScanMissing(bool value) { Settings::instance().set(kOnlyMissingKey, value); }

const std::vector<Region>& regionTable() {
    static const std::vector<Region> table = {
        {"us", "United States"}, {"eu", "Europe"}, {"wor", "World"},   {"jp", "Japan"},
        {"fr", "France"},        {"de", "Germany"}, {"es", "Spain"},   {"kr", "Korea"},
        {"it", "Italy"},         {"pt", "Portugal"}, {"au", "Australia"}, {"ss", "ScreenScraper default"},
    };
    return table;
}

namespace {
const Region* findRegion(const std::string& code) {
    for (const Region& region : regionTable()) {
        if (region.code == code) return &region;
    }
    return nullptr;
}
}  // namespace

std::string regionDisplayName(const std::string& code) {
    const Region* region = findRegion(code);
    return region ? region->displayName : code;
}

std::vector<std::string> normalizeRegionPriority(const std::vector<std::string>& codes) {
    std::vector<std::string> result;
    for (const std::string& entry : codes) {
        std::string code = toLower(trim(entry));
        if (findRegion(code) && !contains(result, code)) result.push_back(code);
    }
    for (const Region& region : regionTable()) {
        if (!contains(result, region.code)) result.push_back(region.code);
    }
    return result;
}

std::vector<std::string> regionPriority() {
    std::vector<std::string> stored;
    nlohmann::json value = Settings::instance().get(kRegionPriorityKey);
    if (value.is_array()) {
        for (const nlohmann::json& item : value) {
            if (item.is_string()) stored.push_back(item.get<std::string>());
        }
    }
    return normalizeRegionPriority(stored);
}

void setRegionPriority(const std::vector<std::string>& codes) {
    std::vector<std::string> order = normalizeRegionPriority(codes);
    Settings::instance().set(kRegionPriorityKey, order);
    Settings::instance().set(kPreferredRegionKey, order.front());
}

std::vector<std::string> regionTryOrder(const std::string& gameRegion) {
    std::vector<std::string> order;
    std::string own = toLower(trim(gameRegion));
    if (!own.empty()) order.push_back(own);
    for (const std::string& code : regionPriority()) {
        if (!contains(order, code)) order.push_back(code);
    }
    return order;
}

}  // namespace qn::metadata
