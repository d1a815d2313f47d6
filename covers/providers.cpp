#include "covers/providers.h"

#include "covers/provider_records.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {

const char* providerKey(Provider provider) { return providerRecord(provider).key; }

const char* providerName(Provider provider) { return providerRecord(provider).name; }

bool screenScraperUserConfigured() {
    if (metadata::screenScraperUserId().empty() || metadata::screenScraperUserPassword().empty()) return false;
    // Without a developer login of the user's own every request would be refused, so a scrape
    // must not count on ScreenScraper.
    return metadata::screenScraperStatus().configured;
}

bool igdbConfigured() {
    return !metadata::igdbClientId().empty() && !metadata::igdbClientSecret().empty();
}

bool isConfigured(Provider provider) { return providerRecord(provider).configured(); }

const std::vector<Provider>& allProviders() {
    static const std::vector<Provider> providers = [] {
        std::vector<Provider> list;
        for (const ProviderRecord* record : providerRecords()) list.push_back(record->provider);
        return list;
    }();
    return providers;
}

std::vector<Provider> configuredProviders() {
    std::vector<Provider> providers;
    for (const ProviderRecord* record : providerRecords()) {
        if (record->configured()) providers.push_back(record->provider);
    }
    return providers;
}

bool isLocalPath(const std::string& source) {
    return !source.empty() && !startsWith(source, "http://") && !startsWith(source, "https://");
}

}  // namespace qn::covers
