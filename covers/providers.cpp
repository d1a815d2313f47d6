#include "covers/providers.h"

#include <iterator>

#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {

namespace {

bool steamGridDbConfigured() { return !metadata::steamGridDbApiKey().empty(); }
bool theGamesDbConfigured() { return !metadata::theGamesDbApiKey().empty(); }

// One row per provider, in the order configuredProviders lists them; any other value reads as the
// last row.
struct ProviderRow {
    Provider provider;
    const char* key;
    const char* name;
    bool (*configured)();
};
const ProviderRow kProviderRows[] = {
    {Provider::ScreenScraper, "screenscraper", "ScreenScraper", screenScraperUserConfigured},
    {Provider::IGDB, "igdb", "IGDB", igdbConfigured},
    {Provider::SteamGridDB, "steamgriddb", "SteamGridDB", steamGridDbConfigured},
    {Provider::TheGamesDB, "thegamesdb", "TheGamesDB", theGamesDbConfigured},
};

const ProviderRow& rowOf(Provider provider) {
    for (const ProviderRow& row : kProviderRows) {
        if (row.provider == provider) return row;
    }
    return kProviderRows[std::size(kProviderRows) - 1];
}

}  // namespace

const char* providerKey(Provider provider) { return rowOf(provider).key; }

const char* providerName(Provider provider) { return rowOf(provider).name; }

bool screenScraperUserConfigured() {
    if (metadata::screenScraperUserId().empty() || metadata::screenScraperUserPassword().empty()) return false;
    // Without a developer login of the user's own every request would be refused, so a scrape
    // must not count on ScreenScraper.
    return metadata::screenScraperStatus().configured;
}

bool igdbConfigured() {
    return !metadata::igdbClientId().empty() && !metadata::igdbClientSecret().empty();
}

bool isConfigured(Provider provider) { return rowOf(provider).configured(); }

const std::vector<Provider>& allProviders() {
    static const std::vector<Provider> providers = [] {
        std::vector<Provider> list;
        for (const ProviderRow& row : kProviderRows) list.push_back(row.provider);
        return list;
    }();
    return providers;
}

std::vector<Provider> configuredProviders() {
    std::vector<Provider> providers;
    for (const ProviderRow& row : kProviderRows) {
        if (row.configured()) providers.push_back(row.provider);
    }
    return providers;
}

bool isLocalPath(const std::string& source) {
    return !source.empty() && !startsWith(source, "http://") && !startsWith(source, "https://");
}

}  // namespace qn::covers
