#include "covers/providers.h"

#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {

const char* providerKey(Provider provider) {
    switch (provider) {
    case Provider::ScreenScraper: return "screenscraper";
    case Provider::IGDB: return "igdb";
    case Provider::SteamGridDB: return "steamgriddb";
    default: return "thegamesdb";
    }
}

const char* providerName(Provider provider) {
    switch (provider) {
    case Provider::ScreenScraper: return "ScreenScraper";
    case Provider::IGDB: return "IGDB";
    case Provider::SteamGridDB: return "SteamGridDB";
    default: return "TheGamesDB";
    }
}

bool screenScraperUserConfigured() {
    if (metadata::screenScraperUserId().empty() || metadata::screenScraperUserPassword().empty()) return false;
    // Without a developer login of the user's own every request would be refused, so a scrape
    // must not count on ScreenScraper.
    return metadata::screenScraperStatus().configured;
}

bool igdbConfigured() {
    return !metadata::igdbClientId().empty() && !metadata::igdbClientSecret().empty();
}

std::vector<Provider> configuredProviders() {
    std::vector<Provider> providers;
    if (screenScraperUserConfigured()) providers.push_back(Provider::ScreenScraper);
    if (igdbConfigured()) providers.push_back(Provider::IGDB);
    if (!metadata::steamGridDbApiKey().empty()) providers.push_back(Provider::SteamGridDB);
    if (!metadata::theGamesDbApiKey().empty()) providers.push_back(Provider::TheGamesDB);
    return providers;
}

bool isLocalPath(const std::string& source) {
    return !source.empty() && !startsWith(source, "http://") && !startsWith(source, "https://");
}

}  // namespace qn::covers
